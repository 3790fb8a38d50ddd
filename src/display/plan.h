// What a preset command would do to the displays connected now, worked out
// by the executor itself on a copy of them, so the preview is exactly what
// the apply does.
#ifndef TESSAVIEW_DISPLAY_PLAN_H_
#define TESSAVIEW_DISPLAY_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/display/connected_display.h"
#include "src/display/executor.h"
#include "src/display/monitors_seen.h"
#include "src/display/platform.h"

namespace tessaview {

// One display change the executor would hand to the system.
struct PlannedChange {
  std::string ID;
  std::string DeviceName;
  std::string Name;
  bool Enabled = false;  // false: the display is switched off
  std::int64_t OriginX = 0;
  std::int64_t OriginY = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  bool Primary = false;
};

struct PresetPlan {
  // The DisplaySwitch.exe argument of a switch command or the mirror
  // shortcut; the lists below are then empty.
  std::optional<std::string> Switch;
  bool ExtendFirst = false;               // a segment command that runs "/extend" first
  std::vector<PlannedChange> Changes;     // in call order
  std::vector<std::string> Unmatched;     // members that found no display, in order
  std::vector<std::string> NotConnected;  // the same members, as an apply names them
  std::vector<ConnectedDisplay> Result;   // the displays after the commit, in enumeration order
  std::vector<std::string> Errors;        // what the apply would report
};

// Carries `command` out on a copy of `platform`'s displays that records
// instead of acting: nothing reaches the system, no program runs and no time
// passes. `connected` is the list the apply would be given; `aliases` name
// the displays of the result and `seen` gives them their Display IDs, as
// the connected list's. DisplaySwitch.exe's own doing is not foreseen:
// a switcher run only shows in Switch and ExtendFirst.
PresetPlan planPresetCommand(Platform& platform, std::string_view command,
                             const std::vector<ConnectedDisplay>& connected,
                             const AliasMap& aliases, const MonitorsSeen& seen);

// The same from an apply prepared with `aliases` (see prepareApply), so that
// the plan and the apply share one reading of the command and the displays.
PresetPlan planPrepared(Platform& platform, const ApplyPass& pass,
                        const std::vector<ConnectedDisplay>& connected, const AliasMap& aliases);

// Whether applying `plan` to `connected` can leave a screen unreadable, so
// that a front end that can ask has the change kept or undone: a display
// switched on or off, the main display moved, or the resolution, refresh
// rate or rotation of a display that stays on changed. A switcher run leaves
// the arrangement to Windows: "/internal" and "/external" leave one screen
// on, "/extend" and "/clone" switch on every screen that is off.
bool asksToKeep(const PresetPlan& plan, const std::vector<ConnectedDisplay>& connected);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_PLAN_H_
