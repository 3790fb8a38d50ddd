#include "src/service/handlers.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <utility>

#include "src/base/unicode.h"
#include "src/display/capture.h"
#include "src/display/command_check.h"
#include "src/display/display_configuration.h"
#include "src/display/executor.h"
#include "src/display/plan.h"
#include "src/service/answers.h"
#include "src/service/gzip_body.h"
#include "src/service/hotkey_bindings.h"
#include "src/service/requests.h"
#include "src/service/revert_file.h"
#include "src/store/hotkey.h"
#include "src/store/presets_json.h"
#include "src/store/space_match.h"

namespace tessaview {
namespace {

// The connected list after a fresh enumeration. Refresh takes mu itself, and
// mu is not re-entrant.
ConnectedList freshConnected(Store& store) {
  Refresh(store);
  std::lock_guard<std::mutex> lock(store.mu);
  return store.Connected;
}

// Names for the displays the executor and the plan enumerate themselves.
AliasMap aliasesOf(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  return buildAliasMap(store.Root);
}

// A revert that came due while the session could not change the displays
// is tried again this often.
constexpr std::chrono::seconds kSessionRetry{2};

// The displays that are on, by name: "Desk Monitor + Room TV".
std::string namesOn(const std::vector<ConnectedDisplay>& displays) {
  std::string names;
  for (const ConnectedDisplay& display : displays) {
    if (display.Enabled) names += (names.empty() ? "" : " + ") + display.Name;
  }
  return names;
}

void tellChanged(Service& service) {
  if (service.changed) service.changed();
}

void tellDesktop(Service& service, const std::string& text) {
  if (service.tellDesktop) service.tellDesktop(text);
}

// Has the front ends' question follow the pending revert. Holds commandMu.
void showQuestion(Service& service) {
  KeepQuestion shown;
  if (const std::optional<PendingRevert>& pending = service.pendingRevert) {
    shown = {pending->ticket, pending->dueAtMs, pending->restores, pending->waitsForSession};
  }
  {
    std::lock_guard<CountedMutex> lock(service.noticesMu);
    service.question = std::move(shown);
  }
  ++service.questionChanges;
}

// Ends the pending question, `how` telling the front ends how it ended.
// Holds commandMu.
void endQuestion(Service& service, QuestionEnd how) {
  if (!service.pendingRevert) return;
  how.id = service.pendingRevert->ticket;
  service.pendingRevert.reset();
  service.revertTimer.cancel();
  {
    std::lock_guard<CountedMutex> lock(service.noticesMu);
    service.questionEnd = std::move(how);
  }
  showQuestion(service);
  // Last: whoever sees the file gone finds the question ended everywhere.
  removePendingRevertFile(service.store);
}

// What the state answer tells until the next apply, cleared by one; a
// question the apply ends then says how.
void clearNotices(Service& service) {
  std::lock_guard<CountedMutex> lock(service.noticesMu);
  service.revertFailed.clear();
  service.revertedAtStart.clear();
  service.autoApplied.clear();
  service.questionEnd = {};
}

// Drops the pending revert, keeping the arrangement. Holds commandMu.
void keepArrangement(Service& service, const std::string& message = "Kept the new arrangement") {
  endQuestion(service, {0, false, message});
}

void armTimer(Service& service, std::chrono::steady_clock::duration after);

// Carries out the pending revert: the kept arrangement comes back and the
// last applied preset is put back as it was. While the session cannot change
// the displays the question stays, says that it waits, and is tried again.
// When the displays refuse otherwise, the record stays with what they show,
// and the state answer says why. Holds commandMu.
Status revertArrangement(Service& service) {
  PendingRevert& pending = *service.pendingRevert;
  Store& store = service.store;
  const ConnectedList connected = freshConnected(store);
  ExecuteOptions options;
  options.aliases = aliasesOf(store);
  options.monitors = monitorsSeenOf(store);
  const Status result = executeWindowsPresetCommand(service.env, service.platform, pending.command,
                                                    *connected, options);
  if (sessionCannotChangeDisplays(result)) {
    if (!pending.waitsForSession) {
      pending.waitsForSession = true;
      showQuestion(service);
      tellDesktop(service,
                  "The arrangement goes back once Windows lets this session change the displays");
    }
    armTimer(service, kSessionRetry);
    tellChanged(service);
    return result;
  }
  const bool waited = pending.waitsForSession;
  const std::string lastAppliedPresetID = pending.lastAppliedPresetID;
  std::string message;
  if (result.ok()) {
    std::lock_guard<std::mutex> lock(store.mu);
    reloadIfChanged(store);
    if (store.Root.LastAppliedPresetID != lastAppliedPresetID) {
      store.Root.LastAppliedPresetID = lastAppliedPresetID;
      Save(store).IgnoreError();
    }
  } else {
    std::lock_guard<CountedMutex> lock(service.noticesMu);
    service.revertFailed = result.message();
  }
  Refresh(store);
  if (result.ok()) {
    std::lock_guard<std::mutex> lock(store.mu);
    const std::string back = namesOn(*store.Connected);
    message = std::string(waited ? "Once the session could change the displays again, reverted"
                                 : "Reverted") +
              " to the previous arrangement" + (back.empty() ? "" : ": " + back);
  } else {
    message = "Could not go back to the previous arrangement: " + result.message();
  }
  endQuestion(service, {0, result.ok(), message});
  tellChanged(service);
  tellDesktop(service, message);
  return result;
}

// Whether an apply made by another program (the command line) came after
// the pending one: the displays are no longer as that apply left them, and
// the presets file, read again, records another preset. Holds commandMu.
bool appliedElsewhere(Service& service) {
  const PendingRevert& pending = *service.pendingRevert;
  const ConnectedList connected = freshConnected(service.store);
  std::lock_guard<std::mutex> lock(service.store.mu);
  return service.store.Root.LastAppliedPresetID != pending.appliedPresetID &&
         *connected != *pending.appliedDisplays;
}

constexpr char kOvertaken[] = "Another apply changed the displays, so nothing was reverted";

// After an apply the session refused, which changed nothing: the question
// that was open before it, if any, goes on as it was; else there is none.
// Holds commandMu.
void restoreQuestion(Service& service, std::optional<PendingRevert> previous) {
  if (!previous) {
    removePendingRevertFile(service.store);
    return;
  }
  const PendingRevertRecord record{previous->command, previous->lastAppliedPresetID,
                                   previous->dueAtMs,
                                   static_cast<std::int64_t>(service.env.ProcessId())};
  writePendingRevertFile(service.store, record).IgnoreError();
  const std::int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(service.env.Now().time_since_epoch())
          .count();
  const std::chrono::milliseconds left{std::max<std::int64_t>(0, previous->dueAtMs - nowMs)};
  const bool waits = previous->waitsForSession;
  service.pendingRevert = std::move(previous);
  if (waits) {
    armTimer(service, kSessionRetry);
  } else {
    armTimer(service, left);
  }
}

// The timer's work: a revert that was kept or replaced meanwhile is not
// carried out, nor one that an apply of another program overtook.
void revertWhenDue(Service& service, std::uint64_t ticket) {
  std::lock_guard<std::mutex> running(service.commandMu);
  if (!service.pendingRevert || service.pendingRevert->ticket != ticket) return;
  if (appliedElsewhere(service)) {
    keepArrangement(service, kOvertaken);
    tellChanged(service);
    return;
  }
  revertArrangement(service).IgnoreError();
}

void armTimer(Service& service, std::chrono::steady_clock::duration after) {
  const std::uint64_t ticket = service.pendingRevert->ticket;
  service.revertTimer.start(after, [&service, ticket] { revertWhenDue(service, ticket); });
}

// Under mu.
std::string etagOf(const Store& store) { return "\"" + revisionName(store) + "\""; }

// Whether `tag` names the revision whose ETag is `etag`: it is that ETag, or
// a state answer's ETag built from that revision ("<revision>.<n>").
bool namesRevision(std::string_view tag, std::string_view etag) {
  if (tag == etag) return true;
  const std::string_view open = etag.substr(0, etag.size() - 1);
  if (tag.size() < etag.size() + 2 || tag.substr(0, open.size()) != open ||
      tag[open.size()] != '.' || tag.back() != '"') {
    return false;
  }
  const std::string_view number = tag.substr(open.size() + 1, tag.size() - open.size() - 2);
  return number.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether an If-Match value names `etag`'s revision: "*" names any revision;
// otherwise it is a comma-separated list of entity tags, compared byte for
// byte, so a weak tag (W/"...") never matches.
bool ifMatchNames(std::string_view header, const std::string& etag) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    const std::string_view tag = trimOptionalSpace(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (tag.empty()) continue;
    if (tag == "*" || namesRevision(tag, etag)) return true;
  }
  return false;
}

// The first error of a preset command that the save brings in or changes, as
// "Preset \"<name>\": <message>"; empty when there is none. Commands stored
// before are left as they are: they still load and can still be applied.
std::string firstCommandError(const PresetsRoot& incoming, const PresetsRoot& stored) {
  for (const MachineFolder& folder : itemsOf(incoming.Folders)) {
    const MachineFolder* before = nullptr;
    for (const MachineFolder& old : itemsOf(stored.Folders)) {
      if (old.ID == folder.ID) {
        before = &old;
        break;
      }
    }
    for (const DisplayPreset& preset : itemsOf(folder.Presets)) {
      bool unchanged = false;
      if (before != nullptr) {
        for (const DisplayPreset& old : itemsOf(before->Presets)) {
          if (old.ID == preset.ID) {
            unchanged = old.Command == preset.Command;
            break;
          }
        }
      }
      if (unchanged) continue;
      for (const CommandProblem& problem : checkCommand(preset.Command)) {
        if (problem.level == CommandProblem::Level::kError) {
          return "Preset \"" + preset.Name + "\": " + problem.message;
        }
      }
    }
  }
  return "";
}

const MachineFolder* folderWithID(const PresetsRoot& root, const std::string& id) {
  for (const MachineFolder& folder : itemsOf(root.Folders)) {
    if (folder.ID == id) return &folder;
  }
  return nullptr;
}

const DisplayPreset* presetWithID(const MachineFolder* folder, const std::string& id) {
  if (folder == nullptr) return nullptr;
  for (const DisplayPreset& preset : itemsOf(folder->Presets)) {
    if (preset.ID == id) return &preset;
  }
  return nullptr;
}

// The first hotkey that the save brings in or changes and that cannot be
// registered, naming its preset; empty when there is none. A hotkey stored
// before stays as it is, as a command does.
std::string firstHotkeyError(const PresetsRoot& incoming, const PresetsRoot& stored) {
  for (const MachineFolder& folder : itemsOf(incoming.Folders)) {
    const MachineFolder* before = folderWithID(stored, folder.ID);
    for (const DisplayPreset& preset : itemsOf(folder.Presets)) {
      if (preset.Hotkey.empty()) continue;
      const DisplayPreset* old = presetWithID(before, preset.ID);
      if (old != nullptr && old->Hotkey == preset.Hotkey) continue;
      Hotkey hotkey;
      if (const Status read = parseHotkey(preset.Hotkey, &hotkey); !read.ok()) {
        return "Preset \"" + preset.Name + "\" has a hotkey that cannot be used: " + read.message();
      }
    }
  }
  return "";
}

bool switchesToNoPreset(const MachineFolder& folder) {
  return !folder.AutoApply.empty() && presetWithID(&folder, folder.AutoApply) == nullptr;
}

// The first space whose automatic switch the save leaves naming none of its
// presets, such as one whose preset was deleted; empty when there is none.
// Refused rather than cleared, so that what is stored is what was sent; a
// space stored that way before is left as it is.
std::string firstDanglingAutoApply(const PresetsRoot& incoming, const PresetsRoot& stored) {
  for (const MachineFolder& folder : itemsOf(incoming.Folders)) {
    if (!switchesToNoPreset(folder)) continue;
    const MachineFolder* before = folderWithID(stored, folder.ID);
    if (before != nullptr && before->AutoApply == folder.AutoApply && switchesToNoPreset(*before)) {
      continue;
    }
    return "Space \"" + folder.Name + "\" switches automatically to \"" + folder.AutoApply +
           "\", which is none of its presets";
  }
  return "";
}

}  // namespace

CurrentState readCurrentState(Service& service) {
  Store& store = service.store;
  Refresh(store);
  std::lock_guard<std::mutex> lock(store.mu);
  return {store.Root, store.Connected, store.Monitors};
}

bool keepQuestionOpen(Service& service) {
  std::lock_guard<std::mutex> running(service.commandMu);
  return service.pendingRevert.has_value();
}

bool sessionCannotChangeDisplays(const Status& result) {
  return !result.ok() && result.message().find(kSessionCannotChangeText) != std::string::npos;
}

// What the state tells of displays the document names that are not here:
// the record's names for monitors not connected, and per space the IDs this
// PC does not know.
void noteDisplaysNotKnown(const PresetsRoot& root, const std::vector<ConnectedDisplay>& connected,
                          const MonitorsSeen& seen, StateNotices* notices) {
  notices->fixedStarter = isUnchangedStarter(root);
  const AliasMap aliases = buildAliasMap(root);
  for (const SeenMonitor& monitor : seen.Monitors) {
    const bool here =
        std::any_of(connected.begin(), connected.end(),
                    [&](const ConnectedDisplay& d) { return d.ID == monitor.DisplayID; });
    const std::string name = seenMonitorName(aliases, seen, monitor.DisplayID);
    if (!here && !name.empty()) notices->notConnectedNames[monitor.DisplayID] = name;
  }
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    std::vector<std::string> unknown = unknownDisplayIds(space, connected, seen);
    if (!unknown.empty()) notices->unknownIDs[space.ID] = std::move(unknown);
  }
}

std::shared_ptr<const std::string> BuiltState::gzipped() const {
  std::call_once(gzipOnce_, [this] {
    if (std::optional<std::string> made = gzipBody(body_)) {
      gzipped_ = std::make_shared<const std::string>(std::move(*made));
    }
  });
  return gzipped_;
}

bool StateCache::Versions::operator==(const Versions& other) const {
  return !timed && !other.timed && revision == other.revision && connected == other.connected &&
         monitors == other.monitors && presetsSetAside == other.presetsSetAside &&
         notices == other.notices;
}

std::shared_ptr<const BuiltState> stateRoute(Service& service, bool enumerate) {
  Store& store = service.store;
  {
    // Not while a command runs: the answer would wait for it, and the
    // command's end is looked at by the next request.
    std::unique_lock<std::mutex> running(service.commandMu, std::try_to_lock);
    if (running.owns_lock() && service.pendingRevert && appliedElsewhere(service)) {
      keepArrangement(service, kOvertaken);
      tellChanged(service);
    }
  }
  // Refresh takes mu itself, and mu is not re-entrant.
  if (enumerate) {
    Refresh(store);
  } else {
    RefreshIfChanged(store);
  }
  StateCache& cache = service.stateCache;
  // One answer is built at a time; requests meanwhile take it once it is made.
  std::lock_guard<std::mutex> building(cache.mu);
  StateCache::Versions now;
  std::string revision;
  {
    std::lock_guard<std::mutex> lock(store.mu);
    now.revision = store.revision;
    now.connected = store.Connected;
    now.monitors = store.Monitors;
    now.presetsSetAside = store.setAsideNotice;
    // A copy of the document is quicker to take than its text is to write,
    // so the lock, which every request waits for, is held only for the copy,
    // and only when the document is new.
    if (!cache.root || cache.versions.revision != store.revision) {
      cache.root = std::make_shared<const PresetsRoot>(store.Root);
    }
    revision = revisionName(store);
  }
  StateNotices notices;
  {
    std::shared_lock<CountedMutex> lock(service.noticesMu);
    now.notices = service.noticesMu.changes();
    now.timed = service.question.id != 0;
    if (cache.answer && now == cache.versions) return cache.answer;
    notices.revertFailed = service.revertFailed;
    notices.revertedAtStart = service.revertedAtStart;
    notices.autoApplied = service.autoApplied;
    notices.hotkeyIssues = findHotkeyIssues(*cache.root, service.takenHotkeys);
    notices.question = service.question;
    notices.questionEnd = service.questionEnd;
    notices.plugged = service.plugged;
  }
  notices.presetsSetAside = now.presetsSetAside;
  notices.nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(service.env.Now().time_since_epoch())
          .count();
  noteDisplaysNotKnown(*cache.root, *now.connected, *now.monitors, &notices);
  std::string body = stateAnswer(*cache.root, *now.connected, notices);
  cache.versions = std::move(now);
  // Versions that changed and bytes that did not (a list enumerated again,
  // a notice set as it was) keep the answer, its ETag and its gzip form.
  if (!cache.answer || cache.answer->body() != body ||
      cache.answer->etag().compare(1, revision.size() + 1, revision + ".") != 0) {
    cache.answer = std::make_shared<const BuiltState>(
        std::move(body), "\"" + revision + "." + std::to_string(++cache.built) + "\"");
  }
  return cache.answer;
}

ApplyOutcome applyRequested(Service& service, const ApplyRequest& request,
                            const ApplyConditions& conditions) {
  Store& store = service.store;
  const std::string& presetId = request.presetId;
  const std::string& command = request.command;
  std::optional<std::int64_t> revertAfter = request.revertAfter;

  Status result;
  bool refused = false;
  std::vector<std::string> notConnected;
  {
    std::lock_guard<std::mutex> running(service.commandMu);
    if (conditions.unlessQuestionOpen && service.pendingRevert) {
      return {Status::InvalidArgument("a keep-or-revert question is open"), {}};
    }
    // The command and the displays are read once, for the connected list,
    // the question and the apply.
    const ApplyPass pass = RefreshForApply(store, command);
    ConnectedList connected;
    {
      std::lock_guard<std::mutex> lock(store.mu);
      connected = store.Connected;
    }
    ExecuteOptions options;
    options.aliases = aliasesOf(store);
    options.monitors = monitorsSeenOf(store);
    options.unmatched = &notConnected;
    if (!revertAfter && request.askToKeep &&
        asksToKeep(planPrepared(service.platform, pass, *connected, options.aliases), *connected)) {
      revertAfter = kKeepQuestionSeconds;
    }
    std::optional<PendingRevert> wayBack;
    if (revertAfter && service.pendingRevert) {
      // The arrangement shown now was never kept: the way back stays the
      // last kept one.
      wayBack = *service.pendingRevert;
      wayBack->waitsForSession = false;
    } else if (revertAfter) {
      // Without a way back the user asked for, nothing is changed.
      CapturedArrangement captured;
      if (Status capture = captureArrangement(*connected, &captured, /*wayBack=*/true);
          !capture.ok()) {
        return {Status::InvalidArgument("the displays as they are cannot be brought back: " +
                                        capture.message()),
                {}};
      }
      std::lock_guard<std::mutex> lock(store.mu);
      wayBack.emplace();
      wayBack->command = std::move(captured.Command);
      wayBack->lastAppliedPresetID = store.Root.LastAppliedPresetID;
      wayBack->restores = namesOn(*connected);
    }
    std::optional<PendingRevert> previous;
    if (wayBack) {
      wayBack->ticket = ++service.revertTickets;
      const auto due = service.env.Now() + std::chrono::seconds(*revertAfter);
      wayBack->dueAtMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count();
      // Written before the displays change, so that a process ended from now
      // on leaves the way back to the next start.
      const PendingRevertRecord record{wayBack->command, wayBack->lastAppliedPresetID,
                                       wayBack->dueAtMs,
                                       static_cast<std::int64_t>(service.env.ProcessId())};
      if (Status kept = writePendingRevertFile(store, record); !kept.ok()) {
        return {Status::IOError("the way back cannot be kept: " + kept.message()), {}};
      }
      // The question goes on in the new one, without an end of its own.
      previous = std::move(service.pendingRevert);
      service.pendingRevert.reset();
      service.revertTimer.cancel();
    }
    // Without mu: a command may take seconds, and state requests go on meanwhile.
    result = applyPrepared(service.env, service.platform, pass, *connected, options);
    // An apply the session refused changed nothing: the question and the
    // notices stay as they were.
    refused = sessionCannotChangeDisplays(result);
    if (!refused) {
      clearNotices(service);
      if (!wayBack) keepArrangement(service, kOvertaken);
    }
    // Only a change that happened is recorded: a failed one leaves the earlier record.
    if (result.ok() && !presetId.empty()) {
      std::lock_guard<std::mutex> lock(store.mu);
      // The command may have taken seconds: a change made meanwhile by another
      // program is read first, so that this save does not replace it unseen.
      reloadIfChanged(store);
      store.Root.LastAppliedPresetID = presetId;
      // The answer is the command's: a record that could not be written is
      // still held in memory and written by the next save.
      Save(store).IgnoreError();
    }
    if (wayBack && refused) {
      restoreQuestion(service, std::move(previous));
    } else if (wayBack) {
      // Armed whatever the result: a command that failed halfway is undone too.
      wayBack->appliedDisplays = freshConnected(store);
      {
        std::lock_guard<std::mutex> lock(store.mu);
        wayBack->appliedPresetID = store.Root.LastAppliedPresetID;
      }
      service.pendingRevert = std::move(wayBack);
      armTimer(service, std::chrono::seconds(*revertAfter));
      showQuestion(service);
    }
  }
  ApplyOutcome outcome{result, std::move(notConnected), revertAfter.has_value() && !refused};
  if (conditions.notice && !refused) {
    std::string notice = conditions.notice(outcome);
    std::lock_guard<CountedMutex> lock(service.noticesMu);
    service.autoApplied = std::move(notice);
  }
  Refresh(store);
  tellChanged(service);
  return outcome;
}

std::string applyRoute(Service& service, std::string_view body) {
  ApplyRequest request;
  if (Status read = readApplyRequest(body, &request); !read.ok()) return resultAnswer(read);
  const ApplyOutcome outcome = applyRequested(service, request);
  return applyAnswer(outcome.result, outcome.notConnected);
}

void revertBeforeEnding(Service& service) {
  std::lock_guard<std::mutex> running(service.commandMu);
  if (service.pendingRevert) revertArrangement(service).IgnoreError();
}

std::string captureRoute(Service& service) {
  const ConnectedList connected = freshConnected(service.store);
  CapturedArrangement captured;
  const Status status = captureArrangement(*connected, &captured);
  return status.ok() ? captureAnswer(captured) : resultAnswer(status);
}

std::vector<DisplayMark> displayMarks(const ConnectedList& connected) {
  std::vector<DisplayMark> marks;
  if (!connected) return marks;
  for (std::size_t i = 0; i < connected->size(); ++i) {
    const ConnectedDisplay& display = (*connected)[i];
    if (!display.Enabled) continue;
    marks.push_back(DisplayMark{i + 1, display.Name, display.OriginX, display.OriginY,
                                display.Width, display.Height});
  }
  return marks;
}

std::string identifyRoute(Service& service) {
  const std::vector<DisplayMark> marks = displayMarks(freshConnected(service.store));
  if (marks.empty()) return resultAnswer(Status::InvalidArgument("no display is on"));
  if (!service.identifyDisplays || !service.identifyDisplays(marks)) {
    return resultAnswer(Status::InvalidArgument("there is no desktop to show the numbers on"));
  }
  return resultAnswer(Status::OK());
}

std::string planRoute(Service& service, std::string_view body) {
  PlanRequest request;
  if (Status read = readPlanRequest(body, &request); !read.ok()) return resultAnswer(read);
  const std::string& command = request.command;
  Store& store = service.store;
  // After any command under way, so the plan starts from where it leaves the
  // displays.
  std::lock_guard<std::mutex> running(service.commandMu);
  const ConnectedList connected = freshConnected(store);
  return planAnswer(planPresetCommand(service.platform, command, *connected, aliasesOf(store),
                                      monitorsSeenOf(store)));
}

std::string matchRoute(Service& service, std::string_view body) {
  MatchRequest request;
  if (Status read = decodeMatchRequest(body, &request); !read.ok()) return resultAnswer(read);
  Store& store = service.store;
  const MonitorsSeen seen = monitorsSeenOf(store);
  std::optional<MachineFolder> space;
  ConnectedList connected;
  {
    std::lock_guard<std::mutex> lock(store.mu);
    for (const MachineFolder& folder : itemsOf(store.Root.Folders)) {
      if (folder.ID == request.spaceID) {
        space = folder;
        break;
      }
    }
    connected = store.Connected;
  }
  if (!space) {
    return resultAnswer(Status::InvalidArgument("no space has the ID " + request.spaceID));
  }
  const std::vector<std::string> unknown = unknownDisplayIds(*space, *connected, seen);
  const std::vector<std::string> suggested = suggestedDisplays(*space, unknown, *connected);
  if (Status matched =
          matchSpace(&*space, request.pairs.value_or(std::map<std::string, std::string>{}), unknown,
                     *connected);
      !matched.ok()) {
    return resultAnswer(matched);
  }
  return matchAnswer(*space, unknown, suggested);
}

std::string keepRoute(Service& service, std::string_view body) {
  KeepRequest request;
  if (Status read = readKeepRequest(body, &request); !read.ok()) return resultAnswer(read);
  std::lock_guard<std::mutex> running(service.commandMu);
  if (!service.pendingRevert) return resultAnswer(Status::InvalidArgument("nothing to keep"));
  if (request.keep) {
    keepArrangement(service);
    return resultAnswer(Status::OK());
  }
  return resultAnswer(revertArrangement(service));
}

RouteAnswer saveRoute(Service& service, std::string_view body,
                      const std::optional<std::string>& ifMatch) {
  Store& store = service.store;
  RouteAnswer answer;
  PresetsRoot root;
  const Status read = decodePresetsRoot(body, JsonInput::kFirstValue, &root);
  if (!read.ok()) {
    answer.body = resultAnswer(read);
    return answer;
  }
  if (itemsOf(root.Folders).empty()) {
    answer.body = resultAnswer(Status::InvalidArgument("the document holds no space"));
    return answer;
  }
  std::lock_guard<std::mutex> lock(store.mu);
  // A change made by another program counts as a new revision, so a save
  // based on the document before it is refused below.
  reloadIfChanged(store);
  if (!store.changedFileProblem.empty()) {
    answer.body = resultAnswer(Status::IOError(store.changedFileProblem));
    return answer;
  }
  if (ifMatch && !ifMatchNames(*ifMatch, etagOf(store))) {
    answer.status = 412;
    answer.body = resultAnswer(Status::InvalidArgument("the presets changed elsewhere"));
    return answer;
  }
  for (const std::string& error :
       {firstCommandError(root, store.Root), firstHotkeyError(root, store.Root),
        firstDanglingAutoApply(root, store.Root)}) {
    if (!error.empty()) {
      answer.body = resultAnswer(Status::InvalidArgument(error));
      return answer;
    }
  }
  store.Root = std::move(root);
  // Named also when the write failed: the document in memory is the new one.
  answer.body = resultAnswer(Save(store));
  answer.etag = etagOf(store);
  tellChanged(service);
  return answer;
}

}  // namespace tessaview
