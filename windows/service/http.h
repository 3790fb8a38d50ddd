// cpp-httplib as the service uses it. Every file of the program includes the
// library through this header, so all of them see the same settings.
#ifndef TESSAVIEW_SERVICE_HTTP_H_
#define TESSAVIEW_SERVICE_HTTP_H_

#ifdef _WIN32
#include <winsock2.h>
// The Windows build compiles the library itself, so its listen backlog is set
// here: Windows refuses a connection outright when the queue is full, and a
// browser opens several at once. (The Linux build links the system's library
// and raises the backlog after listening instead.)
#define CPPHTTPLIB_LISTEN_BACKLOG SOMAXCONN
#endif

#include <httplib.h>

#endif  // TESSAVIEW_SERVICE_HTTP_H_
