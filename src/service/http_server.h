// The HTTP server of serve mode: cpp-httplib's request handling on
// connections whose requests are received, timed and ended by the service.
#ifndef TESSAVIEW_SERVICE_HTTP_SERVER_H_
#define TESSAVIEW_SERVICE_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "src/service/http.h"

namespace tessaview {

// A request must have arrived whole, headers and body, this long after its
// connection was accepted (the first request) or after its first byte (the
// next ones on a kept-alive connection); a connection that drips slower, or
// whose request finds no thread to run it in that time, is closed.
constexpr std::chrono::seconds kRequestTime{10};

// Threads that run whole requests, started as they are needed and ended
// after kIdleWorkerTime without work. Requests are received without them, so
// slow clients hold none; these are for requests that wait, such as applies
// behind a display command.
constexpr std::size_t kMaxWorkers = 32;
constexpr std::chrono::seconds kIdleWorkerTime{5};

// A client that keeps its connection mostly sends its next request at once:
// the worker that answered waits this long for it, and serves it without the
// reception, before the connection goes back to the reception.
constexpr std::chrono::milliseconds kLingerTime{2};

class Reception;
class Workers;
struct Connection;

// httplib::Server with these differences:
//  - one thread receives every connection's requests, waiting for them with
//    poll, and hands a request to a worker only once it has arrived whole
//    (headers and body, unless the body's length is unknown, over the limit
//    or awaits "100 Continue"); idle kept-alive connections hold no thread;
//  - each request has kRequestTime to arrive, counted as above;
//  - a connection is kept by the worker that answered it for kLingerTime
//    more, for its next request;
//  - pipelined requests on a connection are all answered, in order;
//  - an answer with status 400 or above ends its connection, since the
//    request's body may not have been read (set no post-routing handler);
//  - a route may keep its connection for itself (handOverConnection);
//  - when listening ends, every connection is closed and every worker has
//    ended before listen returns.
class HttpServer : public httplib::Server {
 public:
  HttpServer();
  ~HttpServer() override;

  // Called by a route's handler: once its answer's head and first bytes are
  // written, the connection is given to `adopt`, which owns it from then on,
  // instead of being read again or closed. The answer has no length (a
  // content provider without one that calls done), so that it goes on for as
  // long as `adopt`'s owner keeps writing.
  static void handOverConnection(std::function<void(socket_t)> adopt);

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Runs a request that has arrived, on a worker, and those that follow it
  // within kLingerTime.
  void serve(std::unique_ptr<Connection> connection);
  // Whether the connection's next request has arrived whole, its first bytes
  // awaited for kLingerTime.
  bool nextRequestHere(Connection& connection);

  std::unique_ptr<Workers> workers_;
  std::unique_ptr<Reception> reception_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HTTP_SERVER_H_
