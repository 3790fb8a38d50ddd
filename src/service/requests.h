// The request bodies of the routes that act, read once each with the limits
// of the presets document's reader, and the rules their members follow
// beyond their types.
#ifndef TESSAVIEW_SERVICE_REQUESTS_H_
#define TESSAVIEW_SERVICE_REQUESTS_H_

#include <string_view>

#include "src/base/status.h"
#include "src/store/presets_json.h"

namespace tessaview {

// An apply: a JSON object whose "presetId" and "command" are texts and whose
// "revertAfter", when present, is a whole number of seconds from 5 to 60.
// InvalidArgument for any other body; nothing is to be done then.
Status readApplyRequest(std::string_view body, ApplyRequest* request);

// A plan: a JSON object with a text "command".
Status readPlanRequest(std::string_view body, PlanRequest* request);

// The answer to a pending revert: an empty body, or a JSON object whose
// "keep", when present, is true or false.
Status readKeepRequest(std::string_view body, KeepRequest* request);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_REQUESTS_H_
