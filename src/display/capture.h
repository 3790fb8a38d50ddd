// The arrangement connected now, written as a preset command.
#ifndef TESSAVIEW_DISPLAY_CAPTURE_H_
#define TESSAVIEW_DISPLAY_CAPTURE_H_

#include <string>
#include <vector>

#include "src/base/status.h"
#include "src/display/connected_display.h"

namespace tessaview {

struct CapturedArrangement {
  // "displayplacer" and one quoted segment per position, the main display's
  // first, then one "enabled:false" segment per display that is off.
  std::string Command;
  // The names of the displays that are on, in the command's order, joined
  // with " + ".
  std::string Name;
};

// The command that, carried out by the executor on these displays, brings
// this arrangement back: the same displays on and off, the same main
// display, and the same positions with the whole desktop shifted so that the
// main display sits at (0,0). InvalidArgument, saying why, when no command
// can do that.
//
// A display that is not turned gets no "degree:" unless `wayBack` is set: a
// preset then leaves the rotation as it finds it, while a way back must also
// un-turn a display the change turned.
Status captureArrangement(const std::vector<ConnectedDisplay>& connected,
                          CapturedArrangement* captured, bool wayBack = false);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_CAPTURE_H_
