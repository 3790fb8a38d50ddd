#include <sys/socket.h>

#include <cerrno>

#include "windows/base/system_error.h"
#include "windows/service/listener.h"

namespace tessaview {

void setListenerOptions(socket_t listener) {
  // Lets a restarted service take its port back while old connections linger;
  // unlike SO_REUSEPORT it never lets two listeners share the port.
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void clearSocketError() { errno = 0; }

std::string lastSocketError() {
  if (errno == 0) return "unknown error";
  return systemErrorText(errno);
}

}  // namespace tessaview
