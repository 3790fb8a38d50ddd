/*
 * Works out a PresetPlan for a preset command without changing the displays, choosing the route by
 * how the prepared apply's configuration read went. On ERROR_SUCCESS, planThroughConfiguration
 * compares the current arrangement with the requested one and has the configuration engine
 * validate it. On ERROR_NOT_SUPPORTED, the real apply runs against a RehearsalEnv and a
 * RehearsalDisplays copy, and their recorded switcher runs and changes become the plan. Any other
 * read result gives a plan holding only that error. asksToKeep then compares a finished plan with
 * the connected list to decide whether a front end should confirm it.
 */
#include "src/display/plan.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>

#include "src/base/env.h"
#include "src/base/unicode.h"
#include "src/display/arrangement_engine.h"
#include "src/display/command.h"
#include "src/display/executor.h"
#include "src/display/rehearsal_displays.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {
namespace {

// Stands in for the system while a plan is made: a switcher run is noted and
// succeeds, a pause takes no time, and nothing else may happen.
class RehearsalEnv final : public Env {
 public:
  // RunAndWait appends its first argument here, or an empty string when it had none. planPrepared
  // reads the last entry as Switch and treats any entry as ExtendFirst.
  std::vector<std::string> switcherRuns;  // the argument of each run

  // File reads and writes, renames, folder creation, detached starts, browser opens and random
  // bytes all fail with refused()'s IOError. An apply that reaches one gets an error status and
  // does not act.
  Status ReadFile(const std::string&, std::string*) override { return refused(); }
  Status WriteFileAtomically(const std::string&, std::string_view) override { return refused(); }
  Status ReadFileStamp(const std::string&, FileStamp*) override { return refused(); }
  void RemoveAbandonedTemporaryFiles(const std::string&) override {}
  Status RemoveFile(const std::string&) override { return refused(); }
  // A process id of 0 and no running processes, so any process check in the apply finds none.
  std::uint64_t ProcessId() override { return 0; }
  bool ProcessRunning(std::uint64_t) override { return false; }
  Status RenameWithoutReplacing(const std::string&, const std::string&) override {
    return refused();
  }
  Status CreateFolders(const std::string&) override { return refused(); }
  // The rehearsal sees no files, folders or home folder.
  bool FileExists(const std::string&) override { return false; }
  bool FolderExists(const std::string&) override { return false; }
  std::optional<std::string> HomeFolder() override { return std::nullopt; }
  // Now still reads the real clock. Only Sleep is made instant.
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  // The program and timeout are ignored and success is returned, so the apply carries on as though
  // the switcher had run.
  Status RunAndWait(const std::string&, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds) override {
    switcherRuns.push_back(arguments.empty() ? std::string() : arguments.front());
    return Status::OK();
  }
  Status StartDetached(const std::string&, const std::vector<std::string>&) override {
    return refused();
  }
  Status OpenInDefaultBrowser(const std::string&) override { return refused(); }
  // Returns at once, so any pause the apply makes costs nothing.
  void Sleep(std::chrono::milliseconds) override {}
  Status RandomBytes(unsigned char*, std::size_t) override { return refused(); }

 private:
  // The one message shared by every refused operation.
  static Status refused() { return Status::IOError("a plan carries nothing out"); }
};

// Turns one recorded ChangeDisplaySettingsExW call into a PlannedChange. ID and Name come from the
// first connected display with the same device name and stay empty when none matches. Primary
// needs both an enabled mode and CDS_SET_PRIMARY, so a detaching call that carries the flag is not
// primary.
PlannedChange plannedChange(const RehearsalDisplays::Change& change,
                            const std::vector<ConnectedDisplay>& connected) {
  PlannedChange planned;
  planned.DeviceName = change.device;
  for (const ConnectedDisplay& display : connected) {
    if (display.DeviceName == change.device) {
      planned.ID = display.ID;
      planned.Name = display.Name;
      break;
    }
  }
  const DEVMODEW& mode = change.mode;
  // A mode is off only when both sizes are 0, as RehearsalDisplays::commit reads it. For example,
  // 1920×0 still counts as on.
  planned.Enabled = mode.dmPelsWidth != 0 || mode.dmPelsHeight != 0;
  planned.OriginX = mode.dmPosition.x;
  planned.OriginY = mode.dmPosition.y;
  planned.Width = mode.dmPelsWidth;
  planned.Height = mode.dmPelsHeight;
  planned.Primary = planned.Enabled && (change.flags & CDS_SET_PRIMARY) != 0;
  return planned;
}

// A display whose part in `wanted` differs from `now`'s, as a change.
std::vector<PlannedChange> changesBetween(const Arrangement& now, const Arrangement& wanted) {
  std::vector<PlannedChange> changes;
  // Displays are paired by index. Entries past the end of the shorter arrangement produce no
  // change.
  for (std::size_t i = 0; i < wanted.size() && i < now.size(); ++i) {
    const ArrangedDisplay& before = now[i];
    const ArrangedDisplay& after = wanted[i];
    // A display that stays off is unchanged whatever its other fields hold. One that stays on is
    // unchanged only if position, surface, rotation, source and main flag all match. For example,
    // a move from X=0 to X=1920 yields a change.
    if (before.On == after.On &&
        (!after.On || (before.X == after.X && before.Y == after.Y &&
                       before.Surface == after.Surface && before.Degrees == after.Degrees &&
                       before.Source == after.Source && before.Main == after.Main))) {
      continue;
    }
    PlannedChange change;
    change.ID = after.ID;
    change.DeviceName = after.DeviceName;
    change.Name = after.Name;
    change.Enabled = after.On;
    // A display being switched off keeps zero origin and size, as plannedChange gives for a 0×0
    // mode.
    if (after.On) {
      change.OriginX = after.X;
      change.OriginY = after.Y;
      change.Width = after.Surface.Width;
      change.Height = after.Surface.Height;
      change.Primary = after.Main;
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

// The plan where the display-configuration interface answers: the
// arrangement the apply would hand to Windows, and Windows' own answer to
// it through SDC_VALIDATE, which changes nothing.
PresetPlan planThroughConfiguration(Platform& platform, const ApplyPass& pass) {
  PresetPlan plan;
  // A switch command's plan holds only Switch; every list stays empty.
  if (pass.command.Switch) {
    plan.Switch = pass.command.Switch;
    return plan;
  }
  const DisplayConfiguration& configuration = pass.configuration;
  const RequestedArrangement& requested = pass.requested;
  // This route has a single list of missing members, so Unmatched and NotConnected hold the same
  // names.
  plan.Unmatched = requested.NotConnected;
  plan.NotConnected = requested.NotConnected;
  // Changes and Result are filled before refusals are checked, so a refused request still shows
  // what it asked for.
  plan.Changes = changesBetween(configuration.displays, requested.Wanted);
  plan.Result = listedDisplays(requested.Wanted);
  if (!requested.Refusals.empty()) {
    // Refusals are joined into one error, e.g. "a; b", and validation is then skipped.
    std::string message;
    for (const std::string& refusal : requested.Refusals) {
      message += (message.empty() ? "" : "; ") + refusal;
    }
    plan.Errors.push_back(message);
    return plan;
  }
  ConfigurationEngine engine(platform, configuration);
  // A validation failure adds an error but leaves Changes and Result as computed.
  if (Status valid = engine.validateRequested(requested); !valid.ok()) {
    plan.Errors.push_back(valid.message());
  }
  return plan;
}

}  // namespace

// Prepares the apply once and plans from it. The prepared read result picks the route in
// planPrepared.
PresetPlan planPresetCommand(Platform& platform, std::string_view command,
                             const std::vector<ConnectedDisplay>& connected,
                             const AliasMap& aliases, const MonitorsSeen& seen) {
  return planPrepared(platform, prepareApply(platform, command, aliases, seen), connected, aliases);
}

PresetPlan planPrepared(Platform& platform, const ApplyPass& pass,
                        const std::vector<ConnectedDisplay>& connected, const AliasMap& aliases) {
  // Only ERROR_NOT_SUPPORTED falls through to the rehearsal. Any other failed read ends here with
  // just its error.
  if (pass.read == ERROR_SUCCESS) return planThroughConfiguration(platform, pass);
  if (pass.read != ERROR_NOT_SUPPORTED) {
    PresetPlan plan;
    plan.Errors.push_back(configurationUnreadable(pass.read).message());
    return plan;
  }
  // Both live only for this call. RehearsalDisplays reads the platform's outputs once at
  // construction and is not touched by later real changes.
  RehearsalEnv env;
  RehearsalDisplays displays(platform);

  PresetPlan plan;
  ExecuteOptions options;
  options.aliases = aliases;
  // applyPrepared writes unmatched members straight into the plan through this pointer, and
  // NotConnected copies them afterwards.
  options.unmatched = &plan.Unmatched;
  const Status status = applyPrepared(env, displays, pass, connected, options);
  // The error is recorded, but the plan still keeps whatever changes were recorded before it.
  if (!status.ok()) plan.Errors.push_back(status.message());
  plan.NotConnected = plan.Unmatched;
  // A switcher run with no commit after it is the whole command.
  if (!displays.committed && !env.switcherRuns.empty()) {
    // With several runs and no commit, the last one wins. For example, "/extend" then "/internal"
    // gives Switch "/internal".
    plan.Switch = env.switcherRuns.back();
    return plan;
  }
  // Any switcher run followed by a commit sets ExtendFirst, whatever its argument.
  plan.ExtendFirst = !env.switcherRuns.empty();
  for (const RehearsalDisplays::Change& change : displays.changes) {
    plan.Changes.push_back(plannedChange(change, connected));
  }
  // Enumerated from the rehearsal after its commits, with the same aliases, so the result is named
  // as the real list would be.
  plan.Result = enumerateWindowsDisplays(displays, aliases);
  return plan;
}

// Decides from the plan's Result, or from the switcher argument for a switch command, whether the
// change could leave a screen unreadable.
bool asksToKeep(const PresetPlan& plan, const std::vector<ConnectedDisplay>& connected) {
  const auto on = [](const ConnectedDisplay& d) { return d.Enabled; };
  if (plan.Switch) {
    const std::size_t enabled =
        static_cast<std::size_t>(std::count_if(connected.begin(), connected.end(), on));
    // For example, with 2 of 3 displays on, "/internal" asks and any other argument also asks,
    // since one display is off.
    if (*plan.Switch == "/internal" || *plan.Switch == "/external") return enabled > 1;
    return enabled < connected.size();
  }
  // An empty Result, such as after an error, never asks.
  if (plan.Result.empty()) return false;
  for (const ConnectedDisplay& after : plan.Result) {
    const auto before = std::find_if(connected.begin(), connected.end(),
                                     [&](const ConnectedDisplay& d) { return d.ID == after.ID; });
    // A display missing from connected counts as having been off, so showing up on asks.
    const bool wasOn = before != connected.end() && before->Enabled;
    if (wasOn != after.Enabled) return true;
    // before is dereferenced only past this point. There the display is on and wasOn matched, so
    // before was found.
    if (!after.Enabled) continue;
    // A change of refresh rate alone, say 60 to 144 Hz, also asks.
    if (before->IsMain != after.IsMain || before->Width != after.Width ||
        before->Height != after.Height || before->Hz != after.Hz ||
        before->Degrees != after.Degrees) {
      return true;
    }
  }
  // A display that was on and is missing from the result went dark.
  return std::any_of(connected.begin(), connected.end(), [&](const ConnectedDisplay& d) {
    return d.Enabled && std::none_of(plan.Result.begin(), plan.Result.end(),
                                     [&](const ConnectedDisplay& r) { return r.ID == d.ID; });
  });
}

}  // namespace tessaview
