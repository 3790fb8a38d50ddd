// The starter document made from the displays connected now, so that a
// first start offers presets that fit this desk.
#ifndef TESSAVIEW_STORE_DESK_STARTER_H_
#define TESSAVIEW_STORE_DESK_STARTER_H_

#include <optional>

#include "src/display/monitors_seen.h"
#include "src/display/platform.h"
#include "src/store/presets.h"

namespace tessaview {

// Version 3 and one space, "This PC" (`this-pc`), holding the connected
// displays as its monitors and up to four presets, each of which applies to
// the displays as they are now: all of them side by side, one picture on the
// largest group one graphics card lets show it, the main display alone and
// the largest other display alone. Display IDs are those `seen` gives.
//
// Nothing where the display-configuration interface does not answer: no
// display, a remote session or a process outside the user's session (where
// the displays cannot be changed), or a system without that interface
// (where a monitor's modes and graphics card are not known). A locked screen
// still lists the displays; since Windows then cannot be asked which mirror
// it would take, the starter has no mirror preset.
std::optional<PresetsRoot> starterFromDesk(Platform& platform, const MonitorsSeen& seen);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_DESK_STARTER_H_
