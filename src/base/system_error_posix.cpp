/*
 * Gives strerror's text for the errno value, as it stands.
 */
#include <cstring>

#include "src/base/system_error.h"

namespace tessaview {

std::string systemErrorText(SystemErrorCode code) { return std::strerror(code); }

}  // namespace tessaview
