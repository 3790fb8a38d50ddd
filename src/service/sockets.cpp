/*
 * Gives the service socket waits, single reads and writes, closing, blocking mode and address
 * lookups by passing each call to a cpp-httplib detail function. socketReady turns a chrono
 * duration into the whole seconds and leftover microseconds that the select-style calls take. The
 * other wrappers pass their arguments through unchanged.
 */
#include "src/service/sockets.h"

#include <algorithm>

namespace httplib::detail {

// Defined in the library's implementation, which its header does not declare.
ssize_t select_read(socket_t sock, time_t sec, time_t usec);
ssize_t select_write(socket_t sock, time_t sec, time_t usec);
void set_nonblocking(socket_t sock, bool nonblocking);
void get_local_ip_and_port(socket_t sock, std::string& ip, int& port);
void get_remote_ip_and_port(socket_t sock, std::string& ip, int& port);

}  // namespace httplib::detail

namespace tessaview {

bool socketReady(socket_t sock, bool forWriting, std::chrono::steady_clock::duration wait) {
  // A negative wait is clamped to 0, so select only polls. For example, 2.5 s gives 2500000 µs,
  // then seconds 2 and rest 500000.
  const auto micros =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(wait).count());
  const time_t seconds = static_cast<time_t>(micros / 1000000);
  const time_t rest = static_cast<time_t>(micros % 1000000);
  // Only a positive ready count means ready; a timeout (0) and an error (below 0) both give false.
  return (forWriting ? httplib::detail::select_write(sock, seconds, rest)
                     : httplib::detail::select_read(sock, seconds, rest)) > 0;
}

ssize_t readSocket(socket_t sock, char* bytes, std::size_t size) {
  // The flags come from the library's macros, so these calls match how the library itself reads
  // and sends.
  return httplib::detail::read_socket(sock, bytes, size, CPPHTTPLIB_RECV_FLAGS);
}

ssize_t writeSocket(socket_t sock, const char* bytes, std::size_t size) {
  return httplib::detail::send_socket(sock, bytes, size, CPPHTTPLIB_SEND_FLAGS);
}

void closeSocket(socket_t sock) { httplib::detail::close_socket(sock); }

void setNonblocking(socket_t sock, bool nonblocking) {
  httplib::detail::set_nonblocking(sock, nonblocking);
}

void localAddressOf(socket_t sock, std::string& ip, int& port) {
  httplib::detail::get_local_ip_and_port(sock, ip, port);
}

void remoteAddressOf(socket_t sock, std::string& ip, int& port) {
  httplib::detail::get_remote_ip_and_port(sock, ip, port);
}

}  // namespace tessaview
