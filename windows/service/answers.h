// The JSON answers of the HTTP service: compact, members of answer objects in
// byte order of their keys, records' members in declared order, one line feed
// after the object.
#ifndef TESSAVIEW_SERVICE_ANSWERS_H_
#define TESSAVIEW_SERVICE_ANSWERS_H_

#include <string>
#include <vector>

#include "windows/base/status.h"
#include "windows/display/capture.h"
#include "windows/display/connected_display.h"
#include "windows/display/plan.h"
#include "windows/store/json_writer.h"
#include "windows/store/presets.h"

namespace tessaview {

// What the state answer tells besides the document and the displays; each
// member is left out while empty.
struct StateNotices {
  std::string revertFailed;     // why the last revert failed
  std::string revertedAtStart;  // the revert this start carried out
  std::string presetsSetAside;  // the unusable presets file moved aside at start
};

// {"connected":[...] or null when empty,"hereNow":"<space ID>","platform":
// "windows","presetsSetAside":"...","root":{...}}, "hereNow" left out when no
// space is here now and "presetsSetAside" when empty; then "revertFailed" and
// "revertedAtStart" when they are not empty: after the members the page has
// always had, whatever their keys' order.
std::string stateAnswer(const PresetsRoot& root, const std::vector<ConnectedDisplay>& connected,
                        const StateNotices& notices = {});

// {"ok":true} on success, else {"error":"<message>","ok":false}.
std::string resultAnswer(const Status& status);
// The answer of an apply: resultAnswer's, with "notConnected" (the members
// that found no display) before "ok" when there are any.
std::string applyAnswer(const Status& status, const std::vector<std::string>& notConnected);

// {"command":"...","name":"...","ok":true}
std::string captureAnswer(const CapturedArrangement& captured);

// {"ok":true,"plan":{"switch":...,"extendFirst":...,"changes":[...],
// "unmatched":[...],"result":[...],"errors":[...]}}, the plan's members in
// that order and each change's as the display's record has them.
std::string planAnswer(const PresetPlan& plan);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_ANSWERS_H_
