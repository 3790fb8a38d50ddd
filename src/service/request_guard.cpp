#include "src/service/request_guard.h"

#include <string_view>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

bool namesThisService(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (equalIgnoringAsciiCase(host, name + suffix)) return true;
    // Without a port, a Host names HTTP's default port.
    if (port == 80 && equalIgnoringAsciiCase(host, name)) return true;
  }
  return false;
}

// Every occurrence of a repeated header counts, so a second copy cannot
// smuggle in what the first would have refused.
template <typename Accepts>
bool everyValueAccepted(const httplib::Request& request, const char* header, Accepts accepts) {
  const auto range = request.headers.equal_range(header);
  for (auto it = range.first; it != range.second; ++it) {
    if (!accepts(it->second)) return false;
  }
  return true;
}

}  // namespace

std::string refusalReason(const httplib::Request& request, int port) {
  if (request.get_header_value_count("Host") != 1) {
    return "the request must name this service in one Host header";
  }
  const std::string host = request.get_header_value("Host");
  if (!namesThisService(host, port)) return "the Host header does not name this service";

  const bool fromThisPageOrUser = everyValueAccepted(
      request, "Sec-Fetch-Site",
      [](const std::string& site) { return site == "same-origin" || site == "none"; });
  if (!fromThisPageOrUser) return "requests from other sites are not accepted";

  // Where the route acts, a GET or HEAD from another site (an image's address)
  // is refused like any other method, for browsers that send no Sec-Fetch-Site.
  if ((request.method != "GET" && request.method != "HEAD") || routeActs(request.path)) {
    const std::string ownOrigin = "http://" + host;
    const bool sameOrigin = everyValueAccepted(
        request, "Origin", [&](const std::string& origin) { return origin == ownOrigin; });
    if (!sameOrigin) return "requests from other origins are not accepted";
  }
  return "";
}

bool routeActs(const std::string& path) {
  return path == "/api/save" || path == "/api/apply" || path == "/api/plan" ||
         path == "/api/keep" || path == "/api/startup" || path == "/api/match" ||
         path == "/api/identify";
}

}  // namespace tessaview
