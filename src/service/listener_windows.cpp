#include <string>

#include "src/base/system_error.h"
#include "src/service/listener.h"

namespace tessaview {

void setListenerOptions(socket_t listener) {
  // Without it another program could bind the same port with SO_REUSEADDR
  // and take over the service's connections.
  BOOL yes = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof(yes));
}

void stopSending(socket_t connection) { shutdown(connection, SD_SEND); }

int pollSockets(pollfd* sockets, std::size_t count, int timeoutMs) {
  return WSAPoll(sockets, static_cast<ULONG>(count), timeoutMs);
}

// Windows counts no open-file limit against sockets.
std::size_t raiseOpenFileLimit() { return 0; }

void clearSocketError() { WSASetLastError(0); }

std::string lastSocketError() {
  const int code = WSAGetLastError();
  if (code == 0) return "unknown error";
  return systemErrorText(static_cast<SystemErrorCode>(code));
}

}  // namespace tessaview
