// The work behind the JSON routes, each giving its answer's text.
#ifndef TESSAVIEW_SERVICE_HANDLERS_H_
#define TESSAVIEW_SERVICE_HANDLERS_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "windows/base/env.h"
#include "windows/display/platform.h"
#include "windows/service/revert_timer.h"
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

// "/api/state": reads the presets file again when another program changed
// it, enumerates the displays again and answers them with the document and
// its revision.
RouteAnswer answerState(Service& service);

// "/api/apply": carries out the body's "command" and, only when it succeeded,
// records its "presetId" (when not empty) as the last applied preset. A body
// that cannot be read is refused, and nothing done. A pending revert is first
// kept. With "revertAfter" the arrangement is captured first, its way back
// written to the pending-revert file, and brought back, with the last applied
// preset, unless "/api/keep" comes within that many seconds. A revert that
// fails leaves the record as the displays are and is told by the state
// answer until the next apply.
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
