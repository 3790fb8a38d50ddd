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
#include "windows/service/hotkey_bindings.h"
#include "windows/store/json_writer.h"
#include "windows/store/presets.h"

namespace tessaview {

// What the state answer tells besides the document and the displays; each
// member is left out while empty.
struct StateNotices {
  std::string revertFailed;     // why the last revert failed
  std::string revertedAtStart;  // the revert this start carried out
  std::string autoApplied;      // what the last automatic switch did
  std::vector<HotkeyIssue> hotkeyIssues;
  std::string presetsSetAside;  // the unusable presets file moved aside at start
};

// The members in ascending byte order of their keys, each notice only when
// it is not empty: "autoApplied", "connected" ([...], or null when empty),
// "hereNow" (the space here now, when one is), "hotkeyIssues"
// ({"spaceID","presetID","hotkey","message"} each), "platform" ("windows"),
// "presetsSetAside", "revertFailed", "revertedAtStart", "root".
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
