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

// poll in place of select, which cannot wait for sockets numbered 1024 and up.
#define CPPHTTPLIB_USE_POLL

#include <httplib.h>

#endif  // TESSAVIEW_SERVICE_HTTP_H_
