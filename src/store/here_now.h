// Which of the user's spaces the computer is in now, judged by the monitors
// connected to it.
#ifndef TESSAVIEW_STORE_HERE_NOW_H_
#define TESSAVIEW_STORE_HERE_NOW_H_

#include <string>
#include <vector>

#include "src/display/connected_display.h"
#include "src/store/presets.h"

namespace tessaview {

// The connected display a space's monitor stands for: the one whose Display
// ID or device name is `id`; else, when `id` has the form
// "<code>-DISPLAY<n>", the one connected display with that hardware code, so
// that a monitor on a renumbered output is still found. Null when none is,
// or when several have the code and none the ID.
const ConnectedDisplay* connectedMonitor(const std::string& id,
                                         const std::vector<ConnectedDisplay>& connected);

// The ID of the space that is here now, empty when none is. A space with a
// signature is here when exactly the monitors it names (by identity) are
// connected; any other, when it has at least one monitor not hidden in it and
// every such monitor is connected. Of several, the one with the most such
// monitors, the first in the document on a tie.
std::string hereNowSpaceID(const PresetsRoot& root, const std::vector<ConnectedDisplay>& connected);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_HERE_NOW_H_
