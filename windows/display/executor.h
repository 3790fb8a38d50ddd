// Carrying a preset command out against the connected displays.
#ifndef TESSAVIEW_DISPLAY_EXECUTOR_H_
#define TESSAVIEW_DISPLAY_EXECUTOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "windows/base/env.h"
#include "windows/base/status.h"
#include "windows/display/connected_display.h"
#include "windows/display/platform.h"

namespace tessaview {

// Runs DisplaySwitch.exe through `env` for a switch command (or a single
// mirror segment); otherwise records one change per named display on
// `platform` and commits them together.
// An error names the failed switcher run, or every display whose change the
// system refused or that could not be changed.
// `unmatched`, when given, receives each member that found no display, in
// order, for a plan to show.
Status executeWindowsPresetCommand(Env& env, Platform& platform, std::string_view command,
                                   const std::vector<ConnectedDisplay>& connected,
                                   std::vector<std::string>* unmatched = nullptr);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_EXECUTOR_H_
