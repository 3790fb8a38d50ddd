#include "src/service/header_lists.h"

#include <algorithm>
#include <cstddef>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

// Calls `each` with every comma-separated item of a header value, trimmed.
template <typename Each>
bool anyItem(std::string_view list, Each each) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (each(trimOptionalSpace(list.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The weight an item's parameters give it, in thousandths: 1000 without a q
// parameter (its name in any letter case), 0 for "q=0" or for a weight that
// is not a qvalue ("0", "0.5", "1.000"), which refuses rather than accepts.
int weightOf(std::string_view parameters) {
  int weight = 1000;
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view parameter = trimOptionalSpace(parameters.substr(0, semicolon));
    parameters.remove_prefix(semicolon == std::string_view::npos ? parameters.size()
                                                                 : semicolon + 1);
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !equalIgnoringAsciiCase(trimOptionalSpace(parameter.substr(0, equals)), "q")) {
      continue;
    }
    const std::string_view value = trimOptionalSpace(parameter.substr(equals + 1));
    if (value.empty() || (value[0] != '0' && value[0] != '1') || value.size() > 5 ||
        (value.size() > 1 && value[1] != '.')) {
      return 0;
    }
    weight = (value[0] - '0') * 1000;
    int scale = 100;
    for (const char c : value.substr(std::min<std::size_t>(value.size(), 2))) {
      if (c < '0' || c > '9') return 0;
      weight += (c - '0') * scale;
      scale /= 10;
    }
    if (weight > 1000) return 0;
  }
  return weight;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
  // The weight gzip is given by name, and the one "*" gives; -1 while none.
  int named = -1;
  int anyOther = -1;
  anyItem(acceptEncoding, [&](std::string_view item) {
    const std::size_t semicolon = item.find(';');
    const std::string_view coding = trimOptionalSpace(item.substr(0, semicolon));
    const int weight =
        semicolon == std::string_view::npos ? 1000 : weightOf(item.substr(semicolon + 1));
    // x-gzip is gzip's older name.
    if (equalIgnoringAsciiCase(coding, "gzip") || equalIgnoringAsciiCase(coding, "x-gzip")) {
      named = std::max(named, weight);
    } else if (coding == "*") {
      anyOther = std::max(anyOther, weight);
    }
    return false;
  });
  // "*" covers only the codings the list does not name.
  return named >= 0 ? named > 0 : anyOther > 0;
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
