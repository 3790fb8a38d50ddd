// The JSON answers of the HTTP service: compact, members of answer objects in
// byte order of their keys, records' members in declared order, one line feed
// after the object.
#ifndef TESSAVIEW_SERVICE_ANSWERS_H_
#define TESSAVIEW_SERVICE_ANSWERS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/base/status.h"
#include "src/display/capture.h"
#include "src/display/connected_display.h"
#include "src/display/plan.h"
#include "src/service/hotkey_bindings.h"
#include "src/store/json_writer.h"
#include "src/store/presets.h"

namespace tessaview {

// What every front end shows of the pending keep-or-revert question.
struct KeepQuestion {
  std::uint64_t id = 0;  // the pending revert's ticket; 0: no question
  std::int64_t dueAtMs = 0;
  std::string restores;
  bool waitsForSession = false;
};

// How the last question ended: by a revert (told until dismissed) or
// otherwise (kept, or ended by another apply).
struct QuestionEnd {
  std::uint64_t id = 0;  // 0: none told
  bool reverted = false;
  std::string message;
};

// A monitor plugged in or removed, told once by each front end: a new id is
// a new notice.
struct PlugNotice {
  std::uint64_t id = 0;  // 0: none yet
  std::string message;   // "Portable Monitor connected"
};

// What the state answer tells besides the document and the displays; each
// member is left out while empty.
struct StateNotices {
  std::string revertFailed;     // why the last revert failed
  std::string revertedAtStart;  // the revert this start carried out
  std::string autoApplied;      // what the last automatic switch did
  std::vector<HotkeyIssue> hotkeyIssues;
  std::string presetsSetAside;  // the unusable presets file moved aside at start
  KeepQuestion question;
  QuestionEnd questionEnd;
  PlugNotice plugged;
  std::int64_t nowMs = 0;  // the system clock's now, which the question's time left is from
  // The document is still the fixed starter, unchanged.
  bool fixedStarter = false;
  // Display ID to name, of the monitors the record knows that are not connected.
  std::map<std::string, std::string> notConnectedNames;
  // Per space ID, the IDs the space holds that name no display this PC knows.
  std::map<std::string, std::vector<std::string>> unknownIDs;
};

// The members in ascending byte order of their keys, each notice only when
// it is not empty: "autoApplied", "connected" ([...], or null when empty),
// "fixedStarter" (true), "hereNow" (the space here now, when one is),
// "hotkeyIssues" ({"spaceID","presetID","hotkey","message"} each),
// "keepQuestion" ({"id","leftMs","restores","waitsForSession"}, while one is
// pending), "notConnectedNames" ({ID: name}), "platform" ("windows"),
// "plugged" ({"id","message"}: the last monitor plugged in or removed),
// "presetsSetAside", "questionEnded" ({"id","message","reverted"}: how the
// last question ended), "revertFailed", "revertedAtStart", "root",
// "unknownIDs" ({space ID: [IDs]}).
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

// {"ok":true,"space":{...},"unknown":[{"id":"...","suggestion":"..."}...]}:
// the space as matched, and the IDs it held that this PC does not know, each
// with the connected display suggested for it ("" for none).
std::string matchAnswer(const MachineFolder& space, const std::vector<std::string>& unknown,
                        const std::vector<std::string>& suggested);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_ANSWERS_H_
