// The request guard: a request made of fuzzed Host, Origin and Sec-Fetch-Site
// headers, method and route is let through exactly when every header has one of the
// allowed forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/service/request_guard.h"

using namespace tessaview;

namespace {

constexpr int kPort = 8123;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool allowedHost(const std::string& host) {
  const std::string suffix = ":" + std::to_string(kPort);
  const std::string h = lower(host);
  return h == "127.0.0.1" + suffix || h == "localhost" + suffix || h == "[::1]" + suffix;
}

}  // namespace

// The input: a method and path selector byte, then header lines "<kind byte><value>"
// separated by NUL bytes; the kind picks Host, Origin or Sec-Fetch-Site.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
  static const char* const kHeaders[] = {"Host", "Origin", "Sec-Fetch-Site"};
  httplib::Request request;
  request.method = kMethods[data[0] % 6];
  request.path = (data[0] / 6) % 2 == 0 ? "/api/state" : "/api/keep";
  std::vector<std::string> hosts, origins, sites;
  std::size_t i = 1;
  while (i < size) {
    const int kind = data[i++] % 3;
    std::string value;
    while (i < size && data[i] != 0) value += static_cast<char>(data[i++]);
    ++i;
    request.headers.emplace(kHeaders[kind], value);
    (kind == 0 ? hosts : kind == 1 ? origins : sites).push_back(value);
  }

  bool allowed = hosts.size() == 1 && allowedHost(hosts[0]);
  for (const std::string& site : sites)
    allowed = allowed && (site == "same-origin" || site == "none");
  if ((request.method != "GET" && request.method != "HEAD") || request.path == "/api/keep") {
    for (const std::string& origin : origins) {
      allowed = allowed && !hosts.empty() && origin == "http://" + hosts[0];
    }
  }
  if (refusalReason(request, kPort).empty() != allowed) std::abort();
  return 0;
}
