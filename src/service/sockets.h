// Reading, writing, waiting on and closing the service's connections. The
// library's own socket calls are used for these, and sockets.cpp is the one
// file that reaches into the library's internals (httplib::detail) for them.
#ifndef TESSAVIEW_SERVICE_SOCKETS_H_
#define TESSAVIEW_SERVICE_SOCKETS_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "src/service/http.h"

namespace tessaview {

// Whether the socket can be read (or written) within `wait`; a wait of zero
// or less only looks.
bool socketReady(socket_t sock, bool forWriting, std::chrono::steady_clock::duration wait);

// One read or write of what the socket takes now: the bytes moved, 0 at the
// end of the stream, below 0 on failure.
ssize_t readSocket(socket_t sock, char* bytes, std::size_t size);
ssize_t writeSocket(socket_t sock, const char* bytes, std::size_t size);

void closeSocket(socket_t sock);
void setNonblocking(socket_t sock, bool nonblocking);

// The addresses of a connection's two ends.
void localAddressOf(socket_t sock, std::string& ip, int& port);
void remoteAddressOf(socket_t sock, std::string& ip, int& port);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_SOCKETS_H_
