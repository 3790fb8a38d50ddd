// The system-specific parts of the service's sockets: the listening socket's
// settings, the end of a connection, and error texts.
#ifndef TESSAVIEW_SERVICE_LISTENER_H_
#define TESSAVIEW_SERVICE_LISTENER_H_

#include <cstddef>
#include <string>

#include "src/service/http.h"

namespace tessaview {

// Set before the socket is bound: no other program may listen on the same
// address and port at the same time, by any socket option of its own.
void setListenerOptions(socket_t listener);

// Sends the end of the stream; the connection can still be read.
void stopSending(socket_t connection);

// Waits up to `timeoutMs` for the sockets' events (poll, WSAPoll on Windows);
// the number of sockets with events, or -1.
int pollSockets(pollfd* sockets, std::size_t count, int timeoutMs);

// Lets this process open as many files and sockets as the system allows it
// to, for the connections it serves at once, and gives the number it may
// open then; nothing to do on Windows, which sets no such number (0).
std::size_t raiseOpenFileLimit();

// Forgets the last socket error, so that a failure reported afterwards by the
// library can be described by lastSocketError.
void clearSocketError();
std::string lastSocketError();

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_LISTENER_H_
