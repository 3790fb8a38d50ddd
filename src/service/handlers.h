// The work behind the JSON routes, each giving its answer's text.
#ifndef TESSAVIEW_SERVICE_HANDLERS_H_
#define TESSAVIEW_SERVICE_HANDLERS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/counted_mutex.h"
#include "src/base/env.h"
#include "src/base/status.h"
#include "src/display/platform.h"
#include "src/service/answers.h"
#include "src/service/revert_timer.h"
#include "src/store/presets_json.h"
#include "src/store/store.h"

namespace tessaview {

// The way back of an apply made with "revertAfter": the command of the last
// kept arrangement, and the preset recorded as last applied with it. It is
// also in the pending-revert file while it waits.
struct PendingRevert {
  std::string command;
  std::string lastAppliedPresetID;
  std::uint64_t ticket = 0;  // tells this revert's timer from an earlier one's
  std::string restores;      // the displays on in the kept arrangement, by name
  std::int64_t dueAtMs = 0;  // when it goes back, in the system clock's milliseconds
  // What the apply left, by which an apply made by another program is told:
  // it changes the displays and records another preset in the presets file.
  std::string appliedPresetID;
  ConnectedList appliedDisplays;
  bool waitsForSession = false;  // came due while the displays could not be changed
};

// What Identify shows on one display that is on: its number (its place in
// the connected list, from 1), its name and where it is on the desktop.
struct DisplayMark {
  std::size_t number = 0;
  std::string name;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The marks for the displays of `connected` that are on, in its order.
std::vector<DisplayMark> displayMarks(const ConnectedList& connected);

// A state answer as built: the same bytes and ETag for as long as nothing in
// it changes, and its gzip form, made the first time a client takes it.
class BuiltState {
 public:
  BuiltState(std::string body, std::string etag) : body_(std::move(body)), etag_(std::move(etag)) {}
  const std::string& body() const { return body_; }
  // "<revision>.<n>": the document's revision (see saveRoute's If-Match)
  // and which of the answers built from it this is.
  const std::string& etag() const { return etag_; }
  // Null when zlib fails.
  std::shared_ptr<const std::string> gzipped() const;

 private:
  const std::string body_;
  const std::string etag_;
  mutable std::once_flag gzipOnce_;
  mutable std::shared_ptr<const std::string> gzipped_;
};

// The last state answer and the versions of what it was built from: the
// document's revision, the connected list and the record of monitors (each
// replaced as a whole when it changes), the notice the store keeps, and how
// often the service's notices were held to change (noticesMu). Equal
// versions give equal bytes, so a field of the answer built from these needs
// nothing more to be kept current.
struct StateCache {
  struct Versions {
    std::uint64_t revision = 0;
    ConnectedList connected;
    std::shared_ptr<const MonitorsSeen> monitors;
    std::string presetsSetAside;
    std::uint64_t notices = 0;
    // The answer tells the question's time left, which changes by itself.
    bool timed = false;

    bool operator==(const Versions& other) const;
  };
  std::mutex mu;
  Versions versions;                         // under mu
  std::shared_ptr<const PresetsRoot> root;   // under mu: the document of versions.revision
  std::shared_ptr<const BuiltState> answer;  // under mu; null before the first
  std::uint64_t built = 0;                   // under mu: answers of new bytes so far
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
  // Held to change (std::lock_guard) by every writer of these, so the state
  // answer sees that they may have changed.
  CountedMutex noticesMu = {};
  std::string revertFailed = {};     // under noticesMu
  std::string revertedAtStart = {};  // under noticesMu
  // What the last automatic switch did, told until the next apply, and the
  // hotkeys (by hotkeyText) that another program holds. Under noticesMu.
  std::string autoApplied = {};
  std::set<std::string> takenHotkeys = {};
  // The pending question as the front ends see it, and how the last one
  // ended (told until the next apply). Under noticesMu.
  KeepQuestion question = {};
  QuestionEnd questionEnd = {};
  // The last monitor plugged in or removed. Under noticesMu.
  PlugNotice plugged = {};
  // Counts the changes of `question` and of `plugged`, which the page tells
  // as they come, for the event stream, which must not wait for a command to
  // read them.
  std::atomic<std::uint64_t> questionChanges{0};
  // Called after every apply, revert and save, so that open event streams
  // hear of it at once; none while serving without them.
  std::function<void()> changed = nullptr;
  // Tells the desktop (a balloon) what a revert did, or that it waits;
  // none while serving without one.
  std::function<void(const std::string&)> tellDesktop = nullptr;
  // Shows the marks on the displays themselves for a moment; false when there
  // is no desktop to show them on. None while serving without a desktop.
  std::function<bool(const std::vector<DisplayMark>&)> identifyDisplays = nullptr;

  StateCache stateCache = {};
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

// The document and the displays connected now, enumerated afresh, with the
// record of monitors seen that named them.
struct CurrentState {
  PresetsRoot root;
  ConnectedList connected;
  std::shared_ptr<const MonitorsSeen> monitors;
};
CurrentState readCurrentState(Service& service);

// Whether an apply waits for "/api/keep" or its revert.
bool keepQuestionOpen(Service& service);

// Whether `result`, the result of an apply, says that this session may not
// change the displays now (the screen is locked).
bool sessionCannotChangeDisplays(const Status& result);

// "/api/state": reads the presets file again when another program changed
// it, enumerates the displays again when they may have changed (always with
// `enumerate`, as "/api/state?refresh=1" asks), and answers them with the
// document and its revision, and the pending question; the answer built
// before when none of it changed. A pending question that an apply of
// another program overtook ends here, without a revert.
std::shared_ptr<const BuiltState> stateRoute(Service& service, bool enumerate = false);

// What an apply did: the command's result and the members that found no
// display.
struct ApplyOutcome {
  Status result;
  std::vector<std::string> notConnected;
  bool keepAsked = false;  // it waits for "/api/keep" or its revert
};

// How long an apply made with "askToKeep" waits to be kept.
constexpr int kKeepQuestionSeconds = 15;

// What an apply made from the desktop (tray, hotkey, a display change) asks
// besides the request.
struct ApplyConditions {
  // Nothing is done, and an error given, while a revert waits for its answer.
  bool unlessQuestionOpen = false;
  // Makes the notice the state answer then tells ("autoApplied"), set before
  // event streams hear of the change; none leaves no notice, and neither
  // does an apply the session refused.
  std::function<std::string(const ApplyOutcome&)> notice = nullptr;
};

// Carries out the request's command and, only when it succeeded, records its
// presetId (when not empty) as the last applied preset. Without revertAfter
// a pending revert is first kept: the result is the kept arrangement. With
// revertAfter the way back is the last kept arrangement (the pending
// revert's, else the arrangement captured now); it is written to the
// pending-revert file and brought back, with the last applied preset, unless
// "/api/keep" comes within that many seconds; askToKeep asks so, for
// kKeepQuestionSeconds, when the change can leave a screen unreadable
// (`asksToKeep`). An apply that the session refuses
// (sessionCannotChangeDisplays) changes nothing at all: it asks no question,
// and a pending question and the state answer's notices stay as they were. A revert that comes due
// while the session cannot change the displays waits for it. A revert that fails leaves the record
// as the displays are and is told by the state answer until the next apply.
ApplyOutcome applyRequested(Service& service, const ApplyRequest& request,
                            const ApplyConditions& conditions = {});

// "/api/apply": applyRequested with the body's request. A body that cannot
// be read is refused, and nothing done.
std::string applyRoute(Service& service, std::string_view body);

// "/api/capture": the connected arrangement as a preset command and a name.
std::string captureRoute(Service& service);

// "/api/plan": what the body's "command" would do to the displays connected
// now, found by the executor without touching them.
std::string planRoute(Service& service, std::string_view body);

// "/api/match": the space "spaceID" with the "pairs" chosen ({ID: connected
// display's ID}) renamed as matchSpace renames them, and the IDs it holds
// that this PC does not know with a suggestion each; the document is not
// changed (the page saves the space it shows through "/api/save").
std::string matchRoute(Service& service, std::string_view body);

// "/api/keep": keeps the arrangement of the pending revert, or with
// {"keep":false} reverts at once.
std::string keepRoute(Service& service, std::string_view body);

// "/api/identify": each display that is on shows its number and name for a
// moment (displayMarks); an error when none is on or there is no desktop.
std::string identifyRoute(Service& service);

// Carries out the pending revert at once, if there is one: for a process
// that is being ended.
void revertBeforeEnding(Service& service);

// "/api/save": replaces the document by the body's and writes it; the answer
// names the new revision. Changes nothing, and says why, when the body is not
// a usable document, when the presets file was changed by another program and
// cannot be read, or (status 412) when `ifMatch`, the request's If-Match
// header if it has one, does not name the revision in memory.
RouteAnswer saveRoute(Service& service, std::string_view body,
                      const std::optional<std::string>& ifMatch);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_HANDLERS_H_
