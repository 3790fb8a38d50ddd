// The system's own description of an error code, as one line of UTF-8.
#ifndef TESSAVIEW_BASE_SYSTEM_ERROR_H_
#define TESSAVIEW_BASE_SYSTEM_ERROR_H_

#include <string>

namespace tessaview {

#ifdef _WIN32
using SystemErrorCode = unsigned long;  // as GetLastError and WSAGetLastError give it
#else
using SystemErrorCode = int;  // an errno value
#endif

// The description without trailing white space or full stop; "error <code>"
// when the system has none.
std::string systemErrorText(SystemErrorCode code);

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_SYSTEM_ERROR_H_
