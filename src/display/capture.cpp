#include "src/display/capture.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "src/display/command.h"

namespace tessaview {
namespace {

// The positions a command may give; the executor refuses any beyond them.
constexpr std::int64_t kLowestOrigin = -32768;
constexpr std::int64_t kHighestOrigin = 32767;

// The display the executor's connected map holds under `key`: each display
// is entered under its Display ID and then its device name, a later display
// replacing an earlier one.
const ConnectedDisplay* foundBy(const std::vector<ConnectedDisplay>& connected,
                                const std::string& key) {
  const ConnectedDisplay* found = nullptr;
  for (const ConnectedDisplay& display : connected) {
    if (display.ID == key || display.DeviceName == key) found = &display;
  }
  return found;
}

// Whether the command's reader gives `key` back as the one member of an ID
// list: not empty, no "+", white space, quote or invalid UTF-8, and no
// "enabled:false" that would switch its segment off.
bool readsBackAsOneMember(const std::string& key) {
  if (key.empty()) return false;
  const std::vector<std::string> segments = parseQuotedSegments("\"id:" + key + "\"");
  if (segments.size() != 1) return false;
  const Segment segment = readSegment(segments[0]);
  return !segment.SwitchedOff && segment.Members.size() == 1 && segment.Members[0] == key;
}

// The member that makes the executor find `display`: its Display ID, else
// its device name.
std::optional<std::string> memberFor(const std::vector<ConnectedDisplay>& connected,
                                     const ConnectedDisplay& display) {
  for (const std::string* key : {&display.ID, &display.DeviceName}) {
    if (readsBackAsOneMember(*key) && foundBy(connected, *key) == &display) return *key;
  }
  return std::nullopt;
}

// The displays that are on, one group per origin: the main display's group
// first with the main display at its head, then the others in the order
// their first display is enumerated.
std::vector<std::vector<const ConnectedDisplay*>> groupsByOrigin(
    const std::vector<ConnectedDisplay>& connected, const ConnectedDisplay& main) {
  std::vector<std::vector<const ConnectedDisplay*>> groups{{&main}};
  for (const ConnectedDisplay& display : connected) {
    if (!display.Enabled || &display == &main) continue;
    bool placed = false;
    for (auto& group : groups) {
      if (group[0]->OriginX == display.OriginX && group[0]->OriginY == display.OriginY) {
        group.push_back(&display);
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back({&display});
  }
  return groups;
}

}  // namespace

Status captureArrangement(const std::vector<ConnectedDisplay>& connected,
                          CapturedArrangement* captured, bool wayBack) {
  // The executor makes the first member of the first segment primary, so the
  // main display leads. A list without one (possible only with simulated
  // displays) gives the role to the first display that is on.
  const ConnectedDisplay* main = nullptr;
  for (const ConnectedDisplay& display : connected) {
    if (display.Enabled && (main == nullptr || (display.IsMain && !main->IsMain))) {
      main = &display;
    }
  }
  if (main == nullptr) return Status::InvalidArgument("no display is on");

  // Every display is named: one left out would stay as it happens to be when
  // the capture is applied.
  std::vector<std::string> members;
  for (const ConnectedDisplay& display : connected) {
    std::optional<std::string> member = memberFor(connected, display);
    if (!member) {
      return Status::InvalidArgument(display.Name +
                                     " cannot be named in a command: neither its Display ID nor "
                                     "its device name reads back as this display");
    }
    members.push_back(std::move(*member));
  }
  const auto memberOf = [&](const ConnectedDisplay* display) -> const std::string& {
    return members[static_cast<std::size_t>(display - connected.data())];
  };

  // The primary flag is given only at x 0, and Windows keeps the main display
  // at (0,0) anyway: the whole desktop moves with it.
  std::string command = "displayplacer";
  std::string name;
  for (const auto& group : groupsByOrigin(connected, *main)) {
    const ConnectedDisplay& first = *group[0];
    const std::int64_t x = first.OriginX - main->OriginX;
    const std::int64_t y = first.OriginY - main->OriginY;
    if (x < kLowestOrigin || x > kHighestOrigin || y < kLowestOrigin || y > kHighestOrigin) {
      return Status::InvalidArgument(first.Name + " would lie at (" + std::to_string(x) + "," +
                                     std::to_string(y) + "), beyond the positions a command " +
                                     "can give (-32768 to 32767)");
    }
    std::string ids;
    for (const ConnectedDisplay* display : group) {
      if (!ids.empty()) ids += '+';
      ids += memberOf(display);
      if (!name.empty()) name += " + ";
      name += display->Name;
    }
    // res: is the monitor's own mode: a surface turned sideways is written unturned.
    const bool sideways = first.Degrees == 90 || first.Degrees == 270;
    command += " \"id:" + ids + " res:" + std::to_string(sideways ? first.Height : first.Width) +
               "x" + std::to_string(sideways ? first.Width : first.Height) +
               " hz:" + (first.RateText.empty() ? std::to_string(first.Hz) : first.RateText);
    if (first.Degrees != 0 || wayBack) command += " degree:" + std::to_string(first.Degrees);
    command += " origin:(" + std::to_string(x) + "," + std::to_string(y) + ")\"";
  }
  for (const ConnectedDisplay& display : connected) {
    if (!display.Enabled) command += " \"id:" + memberOf(&display) + " enabled:false\"";
  }
  captured->Command = std::move(command);
  captured->Name = std::move(name);
  return Status::OK();
}

}  // namespace tessaview
