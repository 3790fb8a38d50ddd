// Resolving a segment command into the whole arrangement it asks for.
#ifndef TESSAVIEW_DISPLAY_REQUESTED_ARRANGEMENT_H_
#define TESSAVIEW_DISPLAY_REQUESTED_ARRANGEMENT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/display/arrangement.h"
#include "src/display/command.h"
#include "src/display/connected_display.h"
#include "src/display/monitors_seen.h"

namespace tessaview {

struct RequestedArrangement {
  // Every connected display, in the order of `now`: those the command names
  // as it says, every other one as it is.
  Arrangement Wanted;
  // The members that found no display, each once, in order.
  std::vector<std::string> NotConnected;
  // Why the arrangement cannot be applied, every reason; empty when it can.
  std::vector<std::string> Refusals;
  // The surfaces that two or more displays share, each as indexes in `now`
  // in the command's order.
  std::vector<std::vector<std::size_t>> Mirrors;
};

// The surfaces there are: Names[i] is the device name ("\\.\DISPLAY<n>")
// of source i, the index ArrangedDisplay::Source holds.
struct SourceNames {
  std::vector<std::string> Names;
};

// Where a member is matched: by Display ID or device name, then to the
// monitor it means by the record and hardware code (see monitorMeant). Any
// other member is not connected: it never stands in for another display,
// so a typo or an unplugged monitor moves nothing it does not name.
class MemberMatcher {
 public:
  struct Match {
    std::size_t display = 0;  // the index in `now`
  };

  MemberMatcher(const Arrangement& now, const std::vector<Segment>& segments,
                const MonitorsSeen& seen);
  std::optional<Match> match(const std::string& member) const;

 private:
  std::map<std::string, Match> byName_;
};

// What `segments` ask of the displays arranged as `now`:
//  - members are matched by MemberMatcher;
//  - a segment's members share one surface at its origin, or are switched off;
//  - res: (the monitor's mode, unturned), hz: and degree: count for the
//    displays a segment names; otherwise a display keeps its mode, and one
//    switched on takes the mode it last ran when it offers it, else its
//    preferred mode;
//  - a display switched on takes, among the sources of its own graphics
//    card, the one its Display ID names when that is free, else the lowest
//    free one; displays of different cards cannot share a surface;
//  - the main display is the one at (0,0); when none is there, the whole
//    desktop is shifted to bring the main display (or, when it goes off, the
//    first segment's display) there.
RequestedArrangement resolveSegments(const std::vector<Segment>& segments, const Arrangement& now,
                                     const SourceNames& sources, const MonitorsSeen& seen);

// The refusals of a command that names nothing: no quoted segment
// (`command` trimmed), or members none of which is connected.
std::string commandNamesNoDisplay(std::string_view command);
std::string noneConnected(const std::vector<std::string>& members);

// Adds `member` to `members` unless it is there already.
void noteOnce(std::vector<std::string>& members, const std::string& member);

// "A", "A and B", "A, B and C".
std::string namesJoined(const std::vector<std::string>& names);

// The segments of `command` resolved as above. Beyond resolveSegments'
// refusals, refuses a command with no quoted segment and one whose members
// all find no display, naming them as notConnectedNames does.
RequestedArrangement requestedByCommand(const ParsedCommand& command, const Arrangement& now,
                                        const SourceNames& sources, const MonitorsSeen& seen,
                                        const AliasMap& aliases);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_REQUESTED_ARRANGEMENT_H_
