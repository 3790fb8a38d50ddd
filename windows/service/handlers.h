// The work behind the JSON routes, each giving its answer's text.
#ifndef TESSAVIEW_SERVICE_HANDLERS_H_
#define TESSAVIEW_SERVICE_HANDLERS_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "windows/base/env.h"
#include "windows/base/status.h"
#include "windows/display/platform.h"
#include "windows/service/revert_timer.h"
#include "windows/store/presets_json.h"
#include "windows/store/store.h"

namespace tessaview {

// The way back of an apply made with "revertAfter": the command of the
// arrangement captured before it, and the preset recorded as last applied
// before it. It is also in the pending-revert file while it waits.
struct PendingRevert {
  std::string command;
  std::string lastAppliedPresetID;
  std::uint64_t ticket = 0;  // tells this revert's timer from an earlier one's
};

// What the routes share while serving.
struct Service {
  Store& store;
  Env& env;
  Platform& platform;
  // Display commands run one at a time, each on the displays as the previous
  // one left them. A lock of its own: state requests, which take only the
  // store's mu, are answered while a command runs.
  std::mutex commandMu;
  // At most one, under commandMu.
  std::optional<PendingRevert> pendingRevert = std::nullopt;
  std::uint64_t revertTickets = 0;  // under commandMu
  // What the state answer tells besides the document, until the next apply:
  // why the last revert failed, and the revert this start carried out.
  std::mutex noticesMu = {};
  std::string revertFailed = {};     // under noticesMu
  std::string revertedAtStart = {};  // under noticesMu
  // What the last automatic switch did, told until the next apply, and the
  // hotkeys (by hotkeyText) that another program holds. Under noticesMu.
  std::string autoApplied = {};
  std::set<std::string> takenHotkeys = {};
  // Called after every apply, revert and save, so that open event streams
  // hear of it at once; none while serving without them.
  std::function<void()> changed = nullptr;
  // Last, so its task ends before the rest is gone.
  RevertTimer revertTimer = {};
};

// A route's answer: its status, its JSON text, and the value of its ETag
// header, which names the document's revision (no header when empty).
struct RouteAnswer {
  int status = 200;
  std::string body;
  std::string etag;
};

// The document and the displays connected now, enumerated afresh.
struct CurrentState {
  PresetsRoot root;
  ConnectedList connected;
};
CurrentState readCurrentState(Service& service);

// Whether an apply waits for "/api/keep" or its revert.
bool keepQuestionOpen(Service& service);

// "/api/state": reads the presets file again when another program changed
// it, enumerates the displays again and answers them with the document and
// its revision.
RouteAnswer answerState(Service& service);

// What an apply did: the command's result and the members that found no
// display.
struct ApplyOutcome {
  Status result;
  std::vector<std::string> notConnected;
};

// What an apply made from the desktop (tray, hotkey, a display change) asks
// besides the request.
struct ApplyConditions {
  // Nothing is done, and an error given, while a revert waits for its answer.
  bool unlessQuestionOpen = false;
  // Makes the notice the state answer then tells ("autoApplied"), set before
  // event streams hear of the change; none leaves no notice.
  std::function<std::string(const ApplyOutcome&)> notice = nullptr;
};

// Carries out the request's command and, only when it succeeded, records its
// presetId (when not empty) as the last applied preset. A pending revert is
// first kept. With revertAfter the arrangement is captured first, its way
// back written to the pending-revert file, and brought back, with the last
// applied preset, unless "/api/keep" comes within that many seconds. A revert
// that fails leaves the record as the displays are and is told by the state
// answer until the next apply.
ApplyOutcome applyRequested(Service& service, const ApplyRequest& request,
                            const ApplyConditions& conditions = {});

// "/api/apply": applyRequested with the body's request. A body that cannot
// be read is refused, and nothing done.
std::string answerApply(Service& service, std::string_view body);

// "/api/capture": the connected arrangement as a preset command and a name.
std::string answerCapture(Service& service);

// "/api/plan": what the body's "command" would do to the displays connected
// now, found by the executor without touching them.
std::string answerPlan(Service& service, std::string_view body);

// "/api/keep": keeps the arrangement of the pending revert, or with
// {"keep":false} reverts at once.
std::string answerKeep(Service& service, std::string_view body);

// Carries out the pending revert at once, if there is one: for a process
// that is being ended.
void revertBeforeEnding(Service& service);

// "/api/save": replaces the document by the body's and writes it; the answer
// names the new revision. Changes nothing, and says why, when the body is not
// a usable document, when the presets file was changed by another program and
// cannot be read, or (status 412) when `ifMatch`, the request's If-Match
// header if it has one, does not name the revision in memory.
RouteAnswer answerSave(Service& service, std::string_view body,
                       const std::optional<std::string>& ifMatch);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HANDLERS_H_
