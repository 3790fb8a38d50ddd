// Resolving a segment command into the whole arrangement it asks for.
#ifndef TESSAVIEW_DISPLAY_REQUESTED_ARRANGEMENT_H_
#define TESSAVIEW_DISPLAY_REQUESTED_ARRANGEMENT_H_

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows/display/arrangement.h"
#include "windows/display/command.h"
#include "windows/display/monitors_seen.h"

namespace tessaview {

struct RequestedArrangement {
  // Every connected display, in the order of `now`: those the command names
  // as it says, every other one as it is.
  Arrangement Wanted;
  // The members that found no display, in order.
  std::vector<std::string> NotConnected;
  // Why the arrangement cannot be applied, every reason; empty when it can.
  std::vector<std::string> Refusals;
  // The surfaces that two or more displays share, each as indexes in `now`
  // in the command's order.
  std::vector<std::vector<std::size_t>> Mirrors;
};

// The surfaces there are: Sources[i] is the device name ("\\.\DISPLAY<n>")
// of source i, the index ArrangedDisplay::Source holds.
struct SourceNames {
  std::vector<std::string> Names;
};

// Where a member is matched: the connected map and the spare displays of one
// command. A member is matched by Display ID or device name, then to the
// monitor it means by the record and hardware code (see monitorMeant); any
// other member takes the first display the command text does not name at
// all and no member means, and keeps it for the rest of the command.
class MemberMatcher {
 public:
  struct Match {
    std::size_t display = 0;  // the index in `now`
    bool byOwnName = false;   // by its own ID or device name, or meant; not a spare one
  };

  MemberMatcher(const Arrangement& now, std::string_view command,
                const std::vector<Segment>& segments, const MonitorsSeen& seen);
  std::optional<Match> match(const std::string& member);

 private:
  std::map<std::string, Match> byName_;
  std::deque<std::size_t> spare_;
};

// What `segments` (read from `command`, trimmed) ask of the displays
// arranged as `now`:
//  - members are matched by MemberMatcher;
//  - a segment's members share one surface at its origin, or are switched off;
//  - res: (the monitor's mode, unturned), hz: and degree: count for the
//    displays a segment names by their own ID or device name or means; otherwise
//    a display keeps its mode, and one switched on takes the mode it last ran
//    when it offers it, else its preferred mode;
//  - a display switched on takes, among the sources of its own graphics
//    card, the one its Display ID names when that is free, else the lowest
//    free one; displays of different cards cannot share a surface;
//  - the main display is the one at (0,0); when none is there, the whole
//    desktop is shifted to bring the main display (or, when it goes off, the
//    first segment's display) there.
RequestedArrangement resolveSegments(const std::vector<Segment>& segments, std::string_view command,
                                     const Arrangement& now, const SourceNames& sources,
                                     const MonitorsSeen& seen);

// The refusals of a command that names nothing: no quoted segment
// (`command` trimmed), or members none of which is connected.
std::string commandNamesNoDisplay(std::string_view command);
std::string noneConnected(const std::vector<std::string>& members);

// "A", "A and B", "A, B and C".
std::string namesJoined(const std::vector<std::string>& names);

// The segments of `command` resolved as above. Beyond resolveSegments'
// refusals, refuses a command with no quoted segment and one whose members
// all find no display.
RequestedArrangement requestedByCommand(const ParsedCommand& command, const Arrangement& now,
                                        const SourceNames& sources, const MonitorsSeen& seen);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_REQUESTED_ARRANGEMENT_H_
