// The members of request bodies that the presets document's reader does not
// cover: the command of a plan, an apply's "revertAfter", and the answer to
// a pending revert. Each reads the body's first JSON value.
#ifndef TESSAVIEW_SERVICE_REQUESTS_H_
#define TESSAVIEW_SERVICE_REQUESTS_H_

#include <optional>
#include <string>
#include <string_view>

#include "windows/base/status.h"

namespace tessaview {

// The text "command" of an object; InvalidArgument for any other body.
Status readPlanRequest(std::string_view body, std::string* command);

// An apply's "revertAfter": nothing when the member is absent or the body is
// no object (the apply then reads what it can, as ever); InvalidArgument
// unless it is a whole number from 5 to 60.
Status readRevertAfter(std::string_view body, std::optional<int>* seconds);

// "keep": true for an empty body or an object without the member;
// InvalidArgument for any body that is not an object or a "keep" that is not
// true or false.
Status readKeepRequest(std::string_view body, bool* keep);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_REQUESTS_H_
