/*
 * Windows forms of the listener's socket helpers: the option set on the listening socket, a
 * one-sided close of a connection, and the text of Winsock's last error, taken from the system's
 * message table.
 */
#include <string>

#include "windows/display/unicode.h"
#include "windows/service/listener.h"

namespace tessaview {

void setListenerOptions(socket_t listener) {
  // Without it another program could bind the same port with SO_REUSEADDR
  // and take over the service's connections.
  BOOL yes = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof(yes));
}

// Only the sending side ends, so the client sees the end of the answer while what it still sends
// can be read.
void stopSending(socket_t connection) { shutdown(connection, SD_SEND); }

void clearSocketError() { WSASetLastError(0); }

std::string lastSocketError() {
  const int code = WSAGetLastError();
  if (code == 0) return "unknown error";
  WCHAR* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<WCHAR*>(&text), 0, nullptr);
  // When the system has no message for the code, the bare number is told instead.
  if (length == 0) return "error " + std::to_string(code);
  std::string message = fromWide(text, length);
  // FormatMessageW allocated the buffer; it is freed only after its text is copied into message.
  LocalFree(text);
  // Drops the spaces and line break that system messages may end with.
  return std::string(trimSpace(message));
}

}  // namespace tessaview
