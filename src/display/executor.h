// Carrying a preset command out against the connected displays.
#ifndef TESSAVIEW_DISPLAY_EXECUTOR_H_
#define TESSAVIEW_DISPLAY_EXECUTOR_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/env.h"
#include "src/base/status.h"
#include "src/display/command.h"
#include "src/display/connected_display.h"
#include "src/display/display_configuration.h"
#include "src/display/monitors_seen.h"
#include "src/display/platform.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {

// How long a DisplaySwitch.exe run is waited for. Some Windows 11 builds
// start the switcher and never let it end; an apply must not wait forever.
inline constexpr std::chrono::milliseconds kSwitcherTimeLimit{20000};

struct ExecuteOptions {
  // Names for the displays the executor enumerates itself (after "/extend",
  // and to check the result); the caller's alias map, so they read as in the
  // connected list.
  AliasMap aliases;
  // The monitors this machine has seen, the record the connected list was
  // named with, so that every read gives each monitor the same Display ID.
  MonitorsSeen monitors;
  // A run past it is an error; the switcher is left running.
  std::chrono::milliseconds switcherTimeLimit = kSwitcherTimeLimit;
  // When given, receives each member that found no display (not connected),
  // in order.
  std::vector<std::string>* unmatched = nullptr;
};

// One apply from the command to the check: the command parsed once, the
// displays read once through the display-configuration interface, and a
// segment command resolved against them once. The plan of a command and its
// apply both work from it, so the preview is what the apply does.
struct ApplyPass {
  ParsedCommand command;
  // What the configuration query answered; ERROR_NOT_SUPPORTED where the
  // interface is missing (GDI then carries the command out).
  LONG read = ERROR_NOT_SUPPORTED;
  DisplayConfiguration configuration;  // as read, where it answered
  // A segment command's arrangement, where the interface answered.
  RequestedArrangement requested;
};

// Parses `command`, reads the displays with `aliases` and `seen`, and
// resolves the command against them.
ApplyPass prepareApply(Platform& platform, std::string_view command, const AliasMap& aliases,
                       const MonitorsSeen& seen);

// Why nothing can be applied when the display-configuration interface
// answers `result` (neither success nor ERROR_NOT_SUPPORTED) to the query.
Status configurationUnreadable(LONG result);

// A switch command through SetDisplayConfig's topologies, checked after by
// the kind of topology Windows reports; a segment command resolved into the
// whole arrangement it asks for, refused with every reason before any call,
// validated, applied in one SetDisplayConfig and read back through `env`'s
// clock until it shows what was asked or 2 s have passed (Windows applies a
// change a moment after it answers). A configuration call after which the
// displays stayed unchanged all that time is tried once more through GDI
// where GDI can express the arrangement. `pass` holds the displays as the
// interface read them just now.
Status applyThroughConfiguration(Env& env, Platform& platform, const ApplyPass& pass,
                                 const ExecuteOptions& options);

// Carries out a prepared apply. Where Windows' display-configuration
// interface answered, it goes through it (see applyThroughConfiguration); where the
// session may not change the displays, nothing is changed and the error says
// so. Only where the interface is missing (ERROR_NOT_SUPPORTED), GDI: runs
// DisplaySwitch.exe through `env` for a switch command (or a single mirror
// segment). Otherwise:
//  - refuses, calling nothing at all, a command that would leave no display
//    on or that places a display outside the desktop's -32768..32767;
//  - with two or more segments runs "/extend", pauses, and enumerates the
//    displays afresh (a mirrored pair shows as one output until then);
//  - records one change per named display on `platform`, commits them
//    together, then enumerates again and compares each changed display with
//    what was asked (on or off, the position up to a shift of the whole
//    desktop, the primary flag).
// `connected` is the connected list as last enumerated; the command is read
// against it (and against the fresh list after "/extend"). An error names the
// failed switcher run, the refusal, or every display whose change the system
// refused, that could not be changed, or that did not end up as asked.
// Either way, a command with no quoted segment that is no switch command, or
// whose members all find no display, is refused with nothing changed.
Status applyPrepared(Env& env, Platform& platform, const ApplyPass& pass,
                     const std::vector<ConnectedDisplay>& connected, const ExecuteOptions& options);

// prepareApply with the aliases and record of `options`, then applyPrepared.
Status executeWindowsPresetCommand(Env& env, Platform& platform, std::string_view command,
                                   const std::vector<ConnectedDisplay>& connected,
                                   const ExecuteOptions& options = {});

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_EXECUTOR_H_
