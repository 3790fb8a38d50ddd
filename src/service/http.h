// cpp-httplib as the service uses it. Every file of the program includes the
// library through this header; its settings are definitions of the build's
// httplib target, which compiles the library's implementation once.
#ifndef TESSAVIEW_SERVICE_HTTP_H_
#define TESSAVIEW_SERVICE_HTTP_H_

#include <httplib.h>

#endif  // TESSAVIEW_SERVICE_HTTP_H_
