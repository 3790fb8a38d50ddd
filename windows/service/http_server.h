// The HTTP server of serve mode: cpp-httplib's request handling on
// connections whose requests are framed, timed and ended by the service.
#ifndef TESSAVIEW_SERVICE_HTTP_SERVER_H_
#define TESSAVIEW_SERVICE_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>

#include "windows/service/http.h"

namespace tessaview {

// A request must have arrived whole, headers and body, this long after its
// first byte; a connection that drips slower is closed.
constexpr std::chrono::seconds kRequestTime{10};

// Connections served at the same time, each on a thread of its own: enough
// for every slow client that may be waiting out kRequestTime beside the page.
// Further connections wait for a thread.
constexpr std::size_t kMaxConnectionThreads = 256;

// httplib::Server with these differences:
//  - one read buffer per connection, so pipelined requests are all answered,
//    in order;
//  - each request has kRequestTime to arrive, however slowly it drips;
//  - a thread per connection up to kMaxConnectionThreads, started on demand;
//  - an answer with status 400 or above ends its connection, since the
//    request's body may not have been read (set no post-routing handler).
class HttpServer : public httplib::Server {
 public:
  HttpServer();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HTTP_SERVER_H_
