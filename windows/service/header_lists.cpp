#include "windows/service/header_lists.h"

#include <cstddef>

namespace tessaview {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Calls `each` with every comma-separated item of a header value, trimmed.
template <typename Each>
bool anyItem(std::string_view list, Each each) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (each(trimmed(list.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A q value of zero: "q=0", "q=0.0", "q=0.000".
bool refused(std::string_view parameters) {
  const std::size_t q = parameters.find("q=");
  if (q == std::string_view::npos) return false;
  const std::string_view value = trimmed(parameters.substr(q + 2));
  if (value.empty() || value[0] != '0') return false;
  for (char c : value.substr(1)) {
    if (c != '.' && c != '0') return false;
  }
  return true;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
  return anyItem(acceptEncoding, [](std::string_view item) {
    const std::size_t semicolon = item.find(';');
    const std::string_view coding = trimmed(item.substr(0, semicolon));
    const bool named = equalsIgnoringCase(coding, "gzip") || coding == "*";
    return named && !(semicolon != std::string_view::npos && refused(item.substr(semicolon + 1)));
  });
}

bool namesEtag(std::string_view ifNoneMatch, std::string_view etag) {
  return anyItem(ifNoneMatch, [etag](std::string_view item) {
    // A weak validator names the same bytes here: an answer has one form per
    // encoding and both share the ETag.
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    return item == "*" || item == etag;
  });
}

}  // namespace tessaview
