#include "src/display/executor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/base/unicode.h"
#include "src/display/arrangement_engine.h"
#include "src/display/command.h"
#include "src/display/pending_changes.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {
namespace {

constexpr char kSwitcher[] = "DisplaySwitch.exe";
constexpr std::chrono::milliseconds kPauseAfterExtend{350};
constexpr WORD kDevModeSize = 220;
constexpr DWORD kChangedFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr DWORD kRecordFlags = CDS_UPDATEREGISTRY | CDS_NORESET;
constexpr DWORD kDefaultWidth = 1920;
constexpr DWORD kDefaultHeight = 1080;

// The virtual desktop's coordinates; Windows places no display beyond them.
constexpr std::int64_t kDesktopLowest = -32768;
constexpr std::int64_t kDesktopHighest = 32767;

bool onDesktop(std::int64_t value) { return value >= kDesktopLowest && value <= kDesktopHighest; }

std::string position(std::int64_t x, std::int64_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

// The device name as it may appear in the one-line error; a NUL would end
// the text for most readers, so it is shown as U+FFFD.
std::string printableDeviceName(const std::string& deviceName) {
  std::string out;
  for (char c : deviceName) {
    if (c == '\0') {
      appendUtf8(out, kReplacementCharacter);
    } else {
      out += c;
    }
  }
  return out;
}

// The connected list as an arrangement: GDI tells Display IDs and device
// names, no monitor identities, so a display is known by its device name.
Arrangement arrangedFrom(const std::vector<ConnectedDisplay>& connected) {
  Arrangement displays;
  for (const ConnectedDisplay& display : connected) {
    ArrangedDisplay arranged;
    arranged.ID = display.ID;
    arranged.DeviceName = display.DeviceName;
    arranged.Monitor = display.DeviceName;
    arranged.Name = display.Name;
    arranged.On = display.Enabled;
    arranged.X = display.OriginX;
    arranged.Y = display.OriginY;
    arranged.Main = display.IsMain;
    displays.push_back(std::move(arranged));
  }
  return displays;
}

// Records the change of one display for the segment; a problem is returned
// as its part of the error, nothing when the system took the change.
std::optional<std::string> changeOneDisplay(Platform& platform, const ArrangedDisplay& display,
                                            const Segment& segment, bool makePrimary) {
  const std::optional<WideText> device = toWide(display.DeviceName);
  if (!device) return printableDeviceName(display.DeviceName) + " (device name holds a NUL)";

  DEVMODEW mode{};
  mode.dmSize = kDevModeSize;
  platform.EnumDisplaySettingsExW(device->c_str(), ENUM_CURRENT_SETTINGS, &mode, 0);
  mode.dmFields = kChangedFields;
  DWORD flags = kRecordFlags;
  if (segment.SwitchedOff) {
    mode.dmPelsWidth = 0;
    mode.dmPelsHeight = 0;
  } else {
    if (mode.dmPelsWidth == 0) {
      mode.dmPelsWidth = kDefaultWidth;
      mode.dmPelsHeight = kDefaultHeight;
    }
    mode.dmPosition = {static_cast<LONG>(segment.OriginX), static_cast<LONG>(segment.OriginY)};
    if (makePrimary) flags |= CDS_SET_PRIMARY;
  }
  const LONG result = platform.ChangeDisplaySettingsExW(device->c_str(), &mode, flags);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    return display.DeviceName + " (result " + std::to_string(result) + ")";
  }
  return std::nullopt;
}

// The members that find no display, each once, in order; a segment without
// "id:" names none.
std::vector<std::string> membersNotFound(const std::vector<Segment>& segments,
                                         const std::vector<ConnectedDisplay>& connected) {
  const MemberMatcher matcher(arrangedFrom(connected), segments, {});
  std::vector<std::string> missing;
  for (const Segment& segment : segments) {
    for (const std::string& member : segment.Members) {
      if (!member.empty() && !matcher.match(member)) noteOnce(missing, member);
    }
  }
  return missing;
}

// Hands the caller the members that find no display, for it to name them.
void noteNotFound(const std::vector<Segment>& segments,
                  const std::vector<ConnectedDisplay>& connected, const ExecuteOptions& options) {
  if (options.unmatched == nullptr) return;
  for (const std::string& member : membersNotFound(segments, connected)) {
    noteOnce(*options.unmatched, member);
  }
}

// A command none of whose members finds a display would change nothing the
// user meant, so it changes nothing at all.
Status refuseWhenNoneFound(const std::vector<Segment>& segments,
                           const std::vector<ConnectedDisplay>& connected, std::string_view command,
                           const ExecuteOptions& options) {
  const MemberMatcher matcher(arrangedFrom(connected), segments, {});
  for (const Segment& segment : segments) {
    for (const std::string& member : segment.Members) {
      if (matcher.match(member)) return Status::OK();
    }
  }
  const std::vector<std::string> missing = membersNotFound(segments, connected);
  if (missing.empty()) return Status::InvalidArgument(commandNamesNoDisplay(command));
  return Status::InvalidArgument(
      noneConnected(notConnectedNames(missing, options.aliases, options.monitors)));
}

// A command that Windows would carry out badly is refused before anything is
// called: with no display on, the user has no screen left to undo it on, and
// a position outside the desktop cannot be placed at all, so learning that
// from Windows would leave the changes before it half done.
Status refuseBeforeTouching(const std::vector<Segment>& segments,
                            const std::vector<ConnectedDisplay>& connected) {
  for (const Segment& segment : segments) {
    // A switched-off segment's origin is not used.
    if (!segment.SwitchedOff && !(onDesktop(segment.OriginX) && onDesktop(segment.OriginY))) {
      return Status::InvalidArgument("origin " + position(segment.OriginX, segment.OriginY) +
                                     " lies outside the desktop's -32768..32767; nothing was "
                                     "changed");
    }
  }
  const MemberMatcher matcher(arrangedFrom(connected), segments, {});
  std::map<std::size_t, bool> lastOn;  // by index in `connected`
  for (const Segment& segment : segments) {
    for (const std::string& member : segment.Members) {
      if (const std::optional<MemberMatcher::Match> found = matcher.match(member)) {
        lastOn[found->display] = !segment.SwitchedOff;
      }
    }
  }
  bool onToday = false;
  bool leftOn = false;
  for (std::size_t i = 0; i < connected.size(); ++i) {
    if (!connected[i].Enabled) continue;
    onToday = true;
    const auto changed = lastOn.find(i);
    if (changed == lastOn.end() || changed->second) leftOn = true;
  }
  for (const auto& [display, on] : lastOn) leftOn = leftOn || on;
  if (onToday && !leftOn) {
    return Status::InvalidArgument("the command would leave no display on; nothing was changed");
  }
  return Status::OK();
}

// How the displays now differ from what the command asked of the displays
// it changed (`changed`, indexes in `wanted`, in order; those in `failed`
// were refused and are reported as such). Windows moves the whole desktop
// so that the primary display sits at (0,0), so positions count relative to
// the first display the command switched on.
std::vector<std::string> differences(const Arrangement& wanted,
                                     const std::vector<std::size_t>& changed,
                                     const std::set<std::size_t>& failed, const Arrangement& now) {
  std::vector<std::string> found;
  std::optional<std::pair<std::int64_t, std::int64_t>> shift;
  for (std::size_t i : changed) {
    if (failed.count(i)) continue;
    const ArrangedDisplay& asked = wanted[i];
    const std::string& name = asked.DeviceName;
    const ArrangedDisplay* seen = findMonitor(now, name);
    const bool on = seen != nullptr && seen->On;
    if (on != asked.On) {
      found.push_back(name + (asked.On ? " stayed off" : " stayed on"));
      continue;
    }
    if (!on) continue;
    if (!shift) shift.emplace(asked.X - seen->X, asked.Y - seen->Y);
    const std::int64_t x = seen->X + shift->first;
    const std::int64_t y = seen->Y + shift->second;
    if (x != asked.X || y != asked.Y) {
      found.push_back(name + " is at " + position(x, y) + ", not " + position(asked.X, asked.Y));
    }
    if (asked.Main && !seen->Main) found.push_back(name + " is not the primary display");
  }
  return found;
}

std::string listed(const char* heading, const std::vector<std::string>& items) {
  std::string text = heading;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? " " : ", ") + items[i];
  return text;
}

struct Topology {
  const char* mode;  // the switch command's DisplaySwitch.exe argument
  UINT32 flag;
  const char* name;
};

constexpr Topology kTopologies[] = {
    {"/clone", SDC_TOPOLOGY_CLONE, "clone"},
    {"/extend", SDC_TOPOLOGY_EXTEND, "extend"},
    {"/internal", SDC_TOPOLOGY_INTERNAL, "internal"},
    {"/external", SDC_TOPOLOGY_EXTERNAL, "external"},
};

constexpr char kNothingChanged[] = "Windows answered success but the displays did not change";

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : separator) + items[i];
  return text;
}

// The displays as the interface reads them now; an empty arrangement when it
// no longer answers.
DisplayConfiguration readBack(Platform& platform, const ExecuteOptions& options) {
  DisplayConfiguration seen;
  if (readDisplayConfiguration(platform, options.aliases, options.monitors, &seen) != ERROR_SUCCESS)
    return {};
  return seen;
}

// How long an apply waits for Windows to show what it answered success to:
// Windows applies a change a moment after the call returns.
constexpr std::chrono::milliseconds kSettleTime{2000};

// Reads the displays back until `settled` says they are as asked or the
// settle time has passed; the last reading. Between readings it waits for
// word of a change (see DisplayChanges), which polls where none can come.
template <typename Settled>
DisplayConfiguration readBackSettled(Env& env, Platform& platform, const ExecuteOptions& options,
                                     const Settled& settled) {
  const auto deadline = env.MonotonicNow() + kSettleTime;
  for (;;) {
    // Counted before reading, so that a change during the reading is not missed.
    const std::uint64_t changes = platform.displayChanges().count();
    DisplayConfiguration seen = readBack(platform, options);
    if (settled(seen) || env.MonotonicNow() >= deadline) return seen;
    platform.displayChanges().waitPast(env, changes, deadline);
  }
}

// The kind of topology Windows reports as on now (QDC_DATABASE_CURRENT);
// 0 when it does not answer.
UINT32 topologyNow(Platform& platform) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    if (platform.GetDisplayConfigBufferSizes(QDC_DATABASE_CURRENT, &pathCount, &modeCount) !=
        ERROR_SUCCESS) {
      return 0;
    }
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
    DISPLAYCONFIG_TOPOLOGY_ID topology{};
    const LONG result = platform.QueryDisplayConfig(QDC_DATABASE_CURRENT, &pathCount, paths.data(),
                                                    &modeCount, modes.data(), &topology);
    if (result == ERROR_SUCCESS) return static_cast<UINT32>(topology);
    if (result != ERROR_INSUFFICIENT_BUFFER) return 0;
  }
  return 0;
}

// Where the displays on are no valid arrangement of the topology: clone,
// one surface; extend, a surface each; internal, only built-in displays;
// external, no built-in display. Which displays a topology switches on is
// Windows' choice (it restores what it recorded for that topology).
std::vector<std::string> topologyDifferences(const Topology& topology, const Arrangement& seen) {
  std::vector<std::string> found;
  std::set<std::int64_t> sources;
  for (const ArrangedDisplay& display : seen) {
    if (!display.On) continue;
    if (topology.flag == SDC_TOPOLOGY_INTERNAL && !display.BuiltIn) {
      found.push_back(display.Name + " is on");
    } else if (topology.flag == SDC_TOPOLOGY_EXTERNAL && display.BuiltIn) {
      found.push_back(display.Name + " is on");
    }
    const bool newSource = sources.insert(display.Source).second;
    if (topology.flag == SDC_TOPOLOGY_EXTEND && !newSource) {
      found.push_back(display.Name + " shares its surface");
    }
  }
  if (topology.flag == SDC_TOPOLOGY_CLONE && sources.size() > 1) {
    found.push_back("the displays show " + std::to_string(sources.size()) + " surfaces, not one");
  }
  if (sources.empty()) found.push_back("no display is on");
  return found;
}

// "Internal Display alone is on", "Internal Display and Desk Monitor are on".
std::string whatIsOn(const Arrangement& seen) {
  std::vector<std::string> names;
  for (const ArrangedDisplay& display : seen) {
    if (display.On) names.push_back(display.Name);
  }
  if (names.empty()) return "no display is on";
  return namesJoined(names) + (names.size() == 1 ? " alone is on" : " are on");
}

// A switch command: one SetDisplayConfig with the topology, then the check:
// the kind Windows reports, and a valid arrangement of that kind.
Status switchTopology(Env& env, Platform& platform, const Topology& topology,
                      const DisplayConfiguration& before, const ExecuteOptions& options) {
  const LONG result = platform.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | topology.flag);
  if (result == kSessionCannotChange) return Status::IOError(kSessionCannotChangeText);
  if (result != ERROR_SUCCESS) {
    return Status::IOError("Windows refused the " + std::string(topology.name) + " topology (" +
                           win32ErrorText(result) + ")");
  }
  UINT32 kind = 0;
  const DisplayConfiguration seen =
      readBackSettled(env, platform, options, [&](const DisplayConfiguration& now) {
        kind = topologyNow(platform);
        return (kind == topology.flag || kind == 0) &&
               topologyDifferences(topology, now.displays).empty();
      });
  const std::vector<std::string> found = topologyDifferences(topology, seen.displays);
  // Where Windows does not tell the kind, the arrangement alone is checked.
  if ((kind == topology.flag || kind == 0) && found.empty()) return Status::OK();
  if (arrangementDifferences(before.displays, seen.displays).empty()) {
    return Status::IOError(kNothingChanged);
  }
  if (kind != 0 && kind != topology.flag) {
    const std::string what = topology.flag == SDC_TOPOLOGY_CLONE
                                 ? "show one picture on every display"
                                 : "switch to " + std::string(topology.name);
    return Status::IOError("Windows could not " + what + "; " + whatIsOn(seen.displays));
  }
  return Status::IOError("the displays did not switch to " + std::string(topology.name) + ": " +
                         joined(found, ", "));
}

// The check after an apply: every connected display, named or not, against
// the arrangement asked for. Nothing changed at all while a change was asked
// is told apart, for the caller to try once more.
enum class CheckResult { kAsAsked, kUnchanged, kDifferent };

CheckResult checkArrangement(const Arrangement& before, const Arrangement& wanted,
                             const Arrangement& seen, std::vector<std::string>* found) {
  *found = arrangementDifferences(wanted, seen);
  if (found->empty()) return CheckResult::kAsAsked;
  if (arrangementDifferences(before, seen).empty()) return CheckResult::kUnchanged;
  return CheckResult::kDifferent;
}

// The check once the displays have settled: read back until they are as
// asked or the settle time has passed.
CheckResult checkSettled(Env& env, Platform& platform, const ExecuteOptions& options,
                         const Arrangement& before, const Arrangement& wanted,
                         std::vector<std::string>* found) {
  const DisplayConfiguration seen =
      readBackSettled(env, platform, options, [&](const DisplayConfiguration& now) {
        return arrangementDifferences(wanted, now.displays).empty();
      });
  return checkArrangement(before, wanted, seen.displays, found);
}

Status reportCheck(CheckResult check, const std::vector<std::string>& found) {
  switch (check) {
    case CheckResult::kAsAsked:
      return Status::OK();
    case CheckResult::kUnchanged:
      return Status::IOError(kNothingChanged);
    case CheckResult::kDifferent:
      break;
  }
  return Status::IOError("the displays did not end up as asked: " + joined(found, ", "));
}

// The arrangement through the configuration interface: validated, applied,
// read back until it settles; tried once more through GDI only when the
// displays stayed unchanged to the end of the settle time.
Status applyArrangement(Env& env, Platform& platform, const DisplayConfiguration& before,
                        const RequestedArrangement& requested, const ExecuteOptions& options) {
  const Arrangement& wanted = requested.Wanted;
  ConfigurationEngine configuration(platform, before);
  if (Status valid = configuration.validateRequested(requested); !valid.ok()) return valid;
  if (Status applied = configuration.apply(wanted); !applied.ok()) return applied;
  std::vector<std::string> found;
  const CheckResult check = checkSettled(env, platform, options, before.displays, wanted, &found);
  GdiEngine gdi(platform, before);
  if (check != CheckResult::kUnchanged || !gdi.canExpress(wanted)) {
    return reportCheck(check, found);
  }
  if (Status applied = gdi.apply(wanted); !applied.ok()) return applied;
  return reportCheck(checkSettled(env, platform, options, before.displays, wanted, &found), found);
}

}  // namespace

Status configurationUnreadable(LONG result) {
  if (result == kSessionCannotChange) return Status::IOError(kSessionCannotChangeText);
  return Status::IOError("Windows did not list the displays (" + win32ErrorText(result) +
                         "); nothing was changed");
}

ApplyPass prepareApply(Platform& platform, std::string_view command, const AliasMap& aliases,
                       const MonitorsSeen& seen) {
  ApplyPass pass;
  pass.command = parseCommand(command);
  pass.read = readDisplayConfiguration(platform, aliases, seen, &pass.configuration);
  if (pass.read == ERROR_SUCCESS && !pass.command.Switch) {
    pass.requested =
        requestedByCommand(pass.command, pass.configuration.displays,
                           SourceNames{sourceNamesOf(pass.configuration)}, seen, aliases);
  }
  return pass;
}

Status applyThroughConfiguration(Env& env, Platform& platform, const ApplyPass& pass,
                                 const ExecuteOptions& options) {
  const DisplayConfiguration& configuration = pass.configuration;
  if (pass.command.Switch) {
    for (const Topology& topology : kTopologies) {
      if (*pass.command.Switch == topology.mode) {
        return switchTopology(env, platform, topology, configuration, options);
      }
    }
  }
  const RequestedArrangement& requested = pass.requested;
  if (options.unmatched != nullptr) {
    options.unmatched->insert(options.unmatched->end(), requested.NotConnected.begin(),
                              requested.NotConnected.end());
  }
  if (!requested.Refusals.empty()) {
    return Status::InvalidArgument(joined(requested.Refusals, "; "));
  }
  return applyArrangement(env, platform, configuration, requested, options);
}

Status executeWindowsPresetCommand(Env& env, Platform& platform, std::string_view text,
                                   const std::vector<ConnectedDisplay>& connected,
                                   const ExecuteOptions& options) {
  return applyPrepared(env, platform,
                       prepareApply(platform, text, options.aliases, options.monitors), connected,
                       options);
}

Status applyPrepared(Env& env, Platform& platform, const ApplyPass& pass,
                     const std::vector<ConnectedDisplay>& connected,
                     const ExecuteOptions& options) {
  const ParsedCommand& command = pass.command;
  const LONG read = pass.read;
  if (read == ERROR_SUCCESS) return applyThroughConfiguration(env, platform, pass, options);
  // Only a missing interface leaves the displays to GDI: a session that may
  // not change them would have GDI refuse too, or change the wrong desktop.
  if (read != ERROR_NOT_SUPPORTED) return configurationUnreadable(read);
  if (command.Switch)
    return env.RunAndWait(kSwitcher, {*command.Switch}, options.switcherTimeLimit);

  const std::string& trimmed = command.Text;
  const std::vector<std::string>& texts = command.Texts;
  const std::vector<Segment>& segments = command.Segments;
  if (texts.empty()) return Status::InvalidArgument(commandNamesNoDisplay(trimmed));
  if (Status named = refuseWhenNoneFound(segments, connected, trimmed, options); !named.ok()) {
    noteNotFound(segments, connected, options);
    return named;
  }

  // One segment naming several displays is a plain mirror, which the switcher
  // does in one step. The test is deliberately case-sensitive.
  if (texts.size() == 1 && texts[0].find('+') != std::string::npos &&
      texts[0].find("enabled:false") == std::string::npos) {
    noteNotFound(segments, connected, options);
    return env.RunAndWait(kSwitcher, {"/clone"}, options.switcherTimeLimit);
  }

  if (Status refused = refuseBeforeTouching(segments, connected); !refused.ok()) {
    return refused;
  }

  Arrangement displays = arrangedFrom(connected);
  if (segments.size() >= 2) {
    // Extending first switches on every display the segments may place; a
    // failure here still leaves the segments worth carrying out.
    env.RunAndWait(kSwitcher, {"/extend"}, options.switcherTimeLimit).IgnoreError();
    env.Sleep(kPauseAfterExtend);
    // A mirrored pair was one output until the extend split it, so only a
    // fresh list can name the second display.
    displays = readGdiArrangement(platform, options.aliases);
  }
  const MemberMatcher matcher(displays, segments, {});

  // From the first change call until the commit has returned, ending the
  // process would leave the changes recorded in the registry.
  const PendingChanges pending;
  // Every change is made even after a refusal, so the system is never left
  // with half a command pending; the problems are reported together.
  std::vector<std::string> refusals;
  // What the command leaves each display it changes as; a display changed
  // twice is held to its last change.
  Arrangement wanted = displays;
  std::vector<std::size_t> changed;
  std::set<std::size_t> failed;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const Segment& segment = segments[k];
    for (std::size_t l = 0; l < segment.Members.size(); ++l) {
      const std::string& member = segment.Members[l];
      const std::optional<MemberMatcher::Match> found = matcher.match(member);
      if (!found) {
        if (options.unmatched != nullptr && !member.empty()) noteOnce(*options.unmatched, member);
        continue;
      }
      const std::size_t i = found->display;
      // The first member of the first segment becomes primary when placed at x 0.
      const bool makePrimary = k == 0 && l == 0 && segment.OriginX == 0;
      if (std::find(changed.begin(), changed.end(), i) == changed.end()) changed.push_back(i);
      ArrangedDisplay& asked = wanted[i];
      asked.On = !segment.SwitchedOff;
      asked.X = segment.OriginX;
      asked.Y = segment.OriginY;
      asked.Main = makePrimary && asked.On;
      if (std::optional<std::string> problem =
              changeOneDisplay(platform, displays[i], segment, makePrimary)) {
        refusals.push_back(std::move(*problem));
        failed.insert(i);
      }
    }
  }

  const LONG committed = platform.ChangeDisplaySettingsExW(nullptr, nullptr, 0);
  if (committed != DISP_CHANGE_SUCCESSFUL) {
    refusals.push_back("commit (result " + std::to_string(committed) + ")");
  }
  // Windows may answer success and change nothing, so the result is read back.
  std::vector<std::string> unmet;
  if (!changed.empty()) {
    unmet = differences(wanted, changed, failed, readGdiArrangement(platform, options.aliases));
  }
  if (refusals.empty() && unmet.empty()) return Status::OK();
  std::string message;
  if (!refusals.empty()) message = listed("display changes refused:", refusals);
  if (!unmet.empty()) {
    message +=
        (message.empty() ? "" : "; ") + listed("display changes did not take effect:", unmet);
  }
  return Status::IOError(message);
}

}  // namespace tessaview
