// cpp-httplib as the service uses it. Every file of the program includes the
// library through this header, so all of them see the same settings.
#ifndef TESSAVIEW_SERVICE_HTTP_H_
#define TESSAVIEW_SERVICE_HTTP_H_

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

// Room in the queue of connections not yet accepted: a browser opens several
// at once, and a full queue turns new ones away (Windows refuses them outright).
#define CPPHTTPLIB_LISTEN_BACKLOG SOMAXCONN

#include <httplib.h>

#endif  // TESSAVIEW_SERVICE_HTTP_H_
