// cpp-httplib as the service uses it. Every file of the program includes the
// library through this header; its settings are definitions of the build's
// httplib target, which compiles the library's implementation once.
#ifndef TESSAVIEW_SERVICE_HTTP_H_
#define TESSAVIEW_SERVICE_HTTP_H_

#include <httplib.h>

namespace httplib::detail {

// Defined in the library's implementation, which its header does not declare.
ssize_t select_read(socket_t sock, time_t sec, time_t usec);
ssize_t select_write(socket_t sock, time_t sec, time_t usec);
void set_nonblocking(socket_t sock, bool nonblocking);
void get_local_ip_and_port(socket_t sock, std::string& ip, int& port);
void get_remote_ip_and_port(socket_t sock, std::string& ip, int& port);

}  // namespace httplib::detail

#endif  // TESSAVIEW_SERVICE_HTTP_H_
