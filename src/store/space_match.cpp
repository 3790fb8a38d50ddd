/*
 * Finds which display IDs a space holds that this PC does not recognise, suggests a connected
 * display for each, and renames them when asked. unknownDisplayIds and suggestedDisplays both
 * start from idsHeld, the space's IDs collected once each from monitors, alias keys and preset
 * members. matchSpace checks every pair before it changes anything, then rewrites preset commands,
 * monitor IDs and alias keys with the same map. isUnchangedStarter compares a root's single space
 * with the first space of the starter seed.
 */
#include "src/store/space_match.h"

#include <algorithm>
#include <optional>
#include <set>

#include "src/base/unicode.h"
#include "src/display/command.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {
namespace {

// The connected list as the member matcher reads it.
Arrangement matchable(const std::vector<ConnectedDisplay>& connected) {
  // Only ID, device name and identity are copied; the other members of each arranged display keep
  // their defaults.
  Arrangement displays;
  for (const ConnectedDisplay& display : connected) {
    ArrangedDisplay arranged;
    arranged.ID = display.ID;
    arranged.DeviceName = display.DeviceName;
    arranged.Monitor = display.Identity;
    displays.push_back(std::move(arranged));
  }
  return displays;
}

bool isConnectedId(const std::vector<ConnectedDisplay>& connected, const std::string& id) {
  return std::any_of(connected.begin(), connected.end(),
                     [&](const ConnectedDisplay& d) { return d.ID == id; });
}

// Every ID the space holds, each once, in the order unknownDisplayIds gives.
std::vector<std::string> idsHeld(const MachineFolder& space) {
  std::vector<std::string> ids;
  for (const MonitorRecord& monitor : itemsOf(space.Monitors)) noteOnce(ids, monitor.ID);
  if (space.DisplayAliases) {
    for (const auto& [key, name] : *space.DisplayAliases) noteOnce(ids, key);
  }
  for (const DisplayPreset& preset : itemsOf(space.Presets)) {
    for (const Segment& segment : parseCommand(preset.Command).Segments) {
      for (const std::string& member : segment.Members) noteOnce(ids, member);
    }
  }
  // An empty ID names no display, so it is removed once after collecting rather than being
  // reported as unknown.
  ids.erase(std::remove(ids.begin(), ids.end(), std::string()), ids.end());
  return ids;
}

// What the space calls `id`: its monitor's label, else its alias.
std::string spaceNameFor(const MachineFolder& space, const std::string& id) {
  for (const MonitorRecord& monitor : itemsOf(space.Monitors)) {
    // A monitor with an empty label is passed over, so a later monitor with the same ID, or the
    // alias, can still supply the name.
    if (monitor.ID == id && !monitor.Label.empty()) return monitor.Label;
  }
  if (space.DisplayAliases) {
    const auto alias = space.DisplayAliases->find(id);
    if (alias != space.DisplayAliases->end()) return alias->second;
  }
  return "";
}

// Where the first preset naming `id` puts it, when on.
std::optional<std::pair<std::int64_t, std::int64_t>> originFor(const MachineFolder& space,
                                                               const std::string& id) {
  for (const DisplayPreset& preset : itemsOf(space.Presets)) {
    for (const Segment& segment : parseCommand(preset.Command).Segments) {
      // Switched-off segments are skipped, so the origin comes from the first preset segment where
      // the ID is on.
      if (segment.SwitchedOff) continue;
      if (std::count(segment.Members.begin(), segment.Members.end(), id) != 0) {
        return std::make_pair(segment.OriginX, segment.OriginY);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> unknownDisplayIds(const MachineFolder& space,
                                           const std::vector<ConnectedDisplay>& connected,
                                           const MonitorsSeen& seen) {
  const Arrangement now = matchable(connected);
  std::vector<std::string> unknown;
  // An ID counts as known when it is a connected display's ID or device name, a seen monitor's
  // Display ID, or when monitorMeant resolves it against the current displays.
  for (const std::string& id : idsHeld(space)) {
    const bool connectedName =
        std::any_of(connected.begin(), connected.end(),
                    [&](const ConnectedDisplay& d) { return d.ID == id || d.DeviceName == id; });
    const bool recorded = std::any_of(seen.Monitors.begin(), seen.Monitors.end(),
                                      [&](const SeenMonitor& m) { return m.DisplayID == id; });
    if (!connectedName && !recorded && !monitorMeant(id, now, seen)) unknown.push_back(id);
  }
  return unknown;
}

std::vector<std::string> suggestedDisplays(const MachineFolder& space,
                                           const std::vector<std::string>& unknown,
                                           const std::vector<ConnectedDisplay>& connected) {
  // One slot per unknown ID, in the same order; an empty slot means no suggestion so far.
  std::vector<std::string> suggested(unknown.size());
  std::set<std::string> taken;
  // Connected displays the space already names are taken from the start, so none is suggested for
  // an unknown ID; matchSpace would refuse such a pair anyway.
  for (const std::string& id : idsHeld(space)) {
    if (isConnectedId(connected, id)) taken.insert(id);
  }
  // Each rule in turn over every unknown ID, so that a weaker rule never
  // takes a display a stronger one names for a later ID.
  const auto suggest = [&](const auto& fits) {
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      // A slot filled by an earlier, stronger rule is never revisited.
      if (!suggested[i].empty()) continue;
      for (const ConnectedDisplay& display : connected) {
        // The first free display in connected order wins. For example, if unknown A has the label
        // "Left" and display D1 is named "left", the name rule gives A D1 and takes it, so the
        // code rule cannot give D1 to another ID.
        if (taken.count(display.ID) == 0 && fits(unknown[i], display)) {
          suggested[i] = display.ID;
          taken.insert(display.ID);
          break;
        }
      }
    }
  };
  suggest([&](const std::string& id, const ConnectedDisplay& display) {
    const std::string name = spaceNameFor(space, id);
    // An ID without a label or alias never matches, not even a display whose name is empty.
    return !name.empty() && toLowerSimple(name) == toLowerSimple(display.Name);
  });
  suggest([&](const std::string& id, const ConnectedDisplay& display) {
    const std::string code = displayIdCode(id);
    return !code.empty() && displayIdCode(display.ID) == code;
  });
  suggest([&](const std::string& id, const ConnectedDisplay& display) {
    const auto origin = originFor(space, id);
    // Only displays that are on can match by origin, just as only segments that are on give one.
    return origin && display.Enabled && display.OriginX == origin->first &&
           display.OriginY == origin->second;
  });
  return suggested;
}

Status matchSpace(MachineFolder* space, const std::map<std::string, std::string>& pairs,
                  const std::vector<std::string>& unknown,
                  const std::vector<ConnectedDisplay>& connected) {
  const std::vector<std::string> held = idsHeld(*space);
  std::set<std::string> given;
  for (const auto& [from, to] : pairs) {
    // The checks run in this order, so a pair that breaks several rules reports the first.
    if (std::find(unknown.begin(), unknown.end(), from) == unknown.end()) {
      return Status::InvalidArgument(from + " is no ID of this space that this PC does not know");
    }
    if (!isConnectedId(connected, to)) {
      return Status::InvalidArgument(to + " is no connected display");
    }
    // A command reads white space, quotes and "+" as its own.
    if (to.find_first_of(" \t\r\n\"+") != std::string::npos) {
      return Status::InvalidArgument(to + " cannot be written in a command");
    }
    if (!given.insert(to).second) {
      return Status::InvalidArgument(to + " is paired with more than one ID");
    }
    // held is taken before any change, so it reflects the space as it was, including its alias
    // keys.
    if (std::find(held.begin(), held.end(), to) != held.end()) {
      return Status::InvalidArgument(to + " is in this space already");
    }
  }
  if (space->Presets) {
    for (DisplayPreset& preset : *space->Presets) {
      preset.Command = renameMembers(preset.Command, pairs);
    }
  }
  if (space->Monitors) {
    for (MonitorRecord& monitor : *space->Monitors) {
      const auto to = pairs.find(monitor.ID);
      if (to != pairs.end()) monitor.ID = to->second;
    }
  }
  if (space->DisplayAliases) {
    std::map<std::string, std::string> aliases;
    for (const auto& [key, name] : *space->DisplayAliases) {
      const auto to = pairs.find(key);
      // No renamed key can collide: each new key is a connected ID not already held and given to
      // only one old ID.
      aliases[to == pairs.end() ? key : to->second] = name;
    }
    space->DisplayAliases = std::move(aliases);
  }
  return Status::OK();
}

bool isUnchangedStarter(const PresetsRoot& root) {
  const std::vector<MachineFolder>& spaces = itemsOf(root.Folders);
  // An empty root or one with several spaces is never the unchanged starter.
  return spaces.size() == 1 && spaces[0] == itemsOf(defaultVelmoSeed().Folders).front();
}

}  // namespace tessaview
