// Who may use the service: the page it serves and programs on this computer,
// never another web site acting through the user's browser.
#ifndef TESSAVIEW_SERVICE_REQUEST_GUARD_H_
#define TESSAVIEW_SERVICE_REQUEST_GUARD_H_

#include <string>

#include "src/service/http.h"

namespace tessaview {

// Why `request`, made to the service listening on `port`, must be refused;
// empty when it may proceed. Looks at the headers only.
//  - Host must be given once and name the loopback address with `port` (no
//    port meaning 80), so a foreign name resolving to 127.0.0.1 (DNS
//    rebinding) gets nothing.
//  - Sec-Fetch-Site, where a browser sends it, must say the request comes
//    from the page itself or from the user.
//  - Origin must be the service's own on a method that may change something,
//    and on every method of a route that acts.
std::string refusalReason(const httplib::Request& request, int port);

// Whether the route at `path` changes something or acts on the displays:
// such routes answer POST alone.
bool routeActs(const std::string& path);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_REQUEST_GUARD_H_
