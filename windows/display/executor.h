// Carrying a preset command out against the connected displays.
#ifndef TESSAVIEW_DISPLAY_EXECUTOR_H_
#define TESSAVIEW_DISPLAY_EXECUTOR_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "windows/base/env.h"
#include "windows/base/status.h"
#include "windows/display/connected_display.h"
#include "windows/display/platform.h"

namespace tessaview {

// How long a DisplaySwitch.exe run is waited for. Some Windows 11 builds
// start the switcher and never let it end; an apply must not wait forever.
inline constexpr std::chrono::milliseconds kSwitcherTimeLimit{20000};

struct ExecuteOptions {
  // Names for the displays the executor enumerates itself (after "/extend",
  // and to check the result); the caller's alias map, so they read as in the
  // connected list.
  AliasMap aliases;
  // A run past it is an error; the switcher is left running.
  std::chrono::milliseconds switcherTimeLimit = kSwitcherTimeLimit;
  // When given, receives each member that found no display, in order, for a
  // plan to show.
  std::vector<std::string>* unmatched = nullptr;
};

// Runs DisplaySwitch.exe through `env` for a switch command (or a single
// mirror segment). Otherwise:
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
Status executeWindowsPresetCommand(Env& env, Platform& platform, std::string_view command,
                                   const std::vector<ConnectedDisplay>& connected,
                                   const ExecuteOptions& options = {});

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_EXECUTOR_H_
