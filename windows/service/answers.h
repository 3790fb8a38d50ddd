// The JSON answers of the HTTP service: compact, members of answer objects in
// byte order of their keys, records' members in declared order, one line feed
// after the object.
#ifndef TESSAVIEW_SERVICE_ANSWERS_H_
#define TESSAVIEW_SERVICE_ANSWERS_H_

#include <string>
#include <vector>

#include "windows/base/status.h"
#include "windows/display/connected_display.h"
#include "windows/store/json_writer.h"
#include "windows/store/presets.h"

namespace tessaview {

// {"connected":[...] or null when empty,"platform":"windows","root":{...}}
std::string stateAnswer(const PresetsRoot& root, const std::vector<ConnectedDisplay>& connected);

// {"ok":true} on success, else {"error":"<message>","ok":false}.
std::string resultAnswer(const Status& status);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_ANSWERS_H_
