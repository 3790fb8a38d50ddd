#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>

#include "src/base/system_error.h"
#include "src/service/listener.h"

namespace tessaview {

void setListenerOptions(socket_t listener) {
  // Lets a restarted service take its port back while old connections linger;
  // unlike SO_REUSEPORT it never lets two listeners share the port.
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void stopSending(socket_t connection) { shutdown(connection, SHUT_WR); }

int pollSockets(pollfd* sockets, std::size_t count, int timeoutMs) {
  return ::poll(sockets, static_cast<nfds_t>(count), timeoutMs);
}

std::size_t raiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void clearSocketError() { errno = 0; }

std::string lastSocketError() {
  if (errno == 0) return "unknown error";
  return systemErrorText(errno);
}

}  // namespace tessaview
