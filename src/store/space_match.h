// Matching a space written for other displays (another PC, the fixed starter
// document) to the displays of this one.
#ifndef TESSAVIEW_STORE_SPACE_MATCH_H_
#define TESSAVIEW_STORE_SPACE_MATCH_H_

#include <map>
#include <string>
#include <vector>

#include "src/base/status.h"
#include "src/display/connected_display.h"
#include "src/display/monitors_seen.h"
#include "src/store/presets.h"

namespace tessaview {

// The IDs `space` holds (its monitors' IDs, its display aliases' keys, then
// its presets' members, each once, in that order) that name no display this
// PC knows: no connected display's Display ID or device name, no monitor of
// the record, not the only connected monitor with their hardware code.
std::vector<std::string> unknownDisplayIds(const MachineFolder& space,
                                           const std::vector<ConnectedDisplay>& connected,
                                           const MonitorsSeen& seen);

// For each of `unknown`, the Display ID of the connected display suggested
// for it, empty when none is: the one whose name is the space's label or
// alias for it (ignoring case), else the one with its hardware code, else the
// one on at the origin the first preset naming it gives; each display once.
std::vector<std::string> suggestedDisplays(const MachineFolder& space,
                                           const std::vector<std::string>& unknown,
                                           const std::vector<ConnectedDisplay>& connected);

// Renames, in `*space`, each ID `pairs` has as a key to its value, a
// connected display's Display ID: in every preset's command, the monitors'
// IDs and the display aliases' keys. Refuses, changing nothing, a key that is
// not one of `unknown`, a value that is no connected display's ID, a display
// paired twice, and one the space has a monitor or an alias for already.
Status matchSpace(MachineFolder* space, const std::map<std::string, std::string>& pairs,
                  const std::vector<std::string>& unknown,
                  const std::vector<ConnectedDisplay>& connected);

// Whether `root` holds one space only and it is the fixed starter
// document's, unchanged.
bool isUnchangedStarter(const PresetsRoot& root);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_SPACE_MATCH_H_
