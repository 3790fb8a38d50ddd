#include "src/store/desk_starter.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "src/display/arrangement.h"
#include "src/display/capture.h"
#include "src/display/display_configuration.h"
#include "src/display/plan.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {
namespace {

// The mode a monitor prefers: the first it lists, else the one it last ran.
std::optional<DisplayMode> preferredMode(const ArrangedDisplay& display) {
  if (!display.Modes.empty()) return display.Modes.front();
  return display.LastMode;
}

// Switches `display`, which is off, on at its preferred mode with its top
// left corner at (x, y); false when no mode of it is known.
bool switchOn(ArrangedDisplay& display, std::int64_t x, std::int64_t y) {
  const std::optional<DisplayMode> mode = preferredMode(display);
  if (!mode) return false;
  display.On = true;
  display.Surface = *mode;
  display.Degrees = 0;
  display.X = x;
  display.Y = y;
  return true;
}

// The preset command that brings `wanted`, an arrangement of the displays
// connected now, about; nothing when no command can.
std::optional<std::string> commandFor(const Arrangement& wanted) {
  CapturedArrangement captured;
  if (!captureArrangement(listedDisplays(wanted), &captured).ok()) return std::nullopt;
  return captured.Command;
}

// " \"id:<ID> enabled:false\"" for every display of `now` but those of `kept`.
std::string offSegments(const Arrangement& now, const std::vector<std::size_t>& kept) {
  std::string segments;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) {
      segments += " \"id:" + now[i].ID + " enabled:false\"";
    }
  }
  return segments;
}

// "<names> off" for the displays of `now` but those of `kept`; empty when
// there are none.
std::string othersOff(const Arrangement& now, const std::vector<std::size_t>& kept) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) names.push_back(now[i].Name);
  }
  return names.empty() ? std::string() : namesJoined(names) + " off";
}

std::string iconOf(const ArrangedDisplay& display) {
  return display.BuiltIn ? "laptopcomputer" : "display";
}

// Every display on: those on now as they are, each one that is off at its
// preferred mode right of the rightmost, its top level with that one's.
std::optional<DisplayPreset> sideBySide(const Arrangement& now) {
  Arrangement wanted = now;
  const ArrangedDisplay* rightmost = nullptr;
  for (const ArrangedDisplay& display : now) {
    if (display.On && (rightmost == nullptr || display.X + display.Surface.Width >
                                                   rightmost->X + rightmost->Surface.Width)) {
      rightmost = &display;
    }
  }
  if (rightmost == nullptr) return std::nullopt;
  std::int64_t right = rightmost->X + rightmost->Surface.Width;
  const std::int64_t top = rightmost->Y;
  for (ArrangedDisplay& display : wanted) {
    if (display.On) continue;
    if (!switchOn(display, right, top)) return std::nullopt;
    right += display.Surface.Width;
  }
  const std::optional<std::string> command = commandFor(wanted);
  if (!command) return std::nullopt;
  return DisplayPreset{"this-pc-extend", "All displays side by side", "",
                       "rectangle.split.2x1.fill", *command};
}

// `chosen` alone at (0,0), as it is when on, else at its preferred mode.
std::optional<DisplayPreset> alone(const Arrangement& now, std::size_t chosen, std::string id) {
  Arrangement wanted = now;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    ArrangedDisplay& display = wanted[i];
    if (i != chosen) {
      display.On = false;
      continue;
    }
    if (!display.On && !switchOn(display, 0, 0)) return std::nullopt;
    display.X = 0;
    display.Y = 0;
    display.Main = true;
  }
  const std::optional<std::string> command = commandFor(wanted);
  if (!command) return std::nullopt;
  return DisplayPreset{std::move(id), now[chosen].Name + " alone", othersOff(now, {chosen}),
                       iconOf(now[chosen]), *command};
}

// Whether Windows, asked without changing anything, would take `command` on
// the displays as they are.
bool wouldApply(Platform& platform, const std::string& command, const Arrangement& now,
                const MonitorsSeen& seen) {
  const PresetPlan plan = planPresetCommand(platform, command, listedDisplays(now), {}, seen);
  return plan.Errors.empty() && plan.NotConnected.empty();
}

// One picture on the largest group of displays that one graphics card
// shows it on, the others off; the card's own limit is what Windows answers,
// so each group and size is tried, the largest group first, and each group
// at the sizes of its first display's list, then the others'.
std::optional<DisplayPreset> onePicture(Platform& platform, const Arrangement& now,
                                        const MonitorsSeen& seen) {
  // The displays of each graphics card, told by the sources they can show,
  // in the order of each card's first display.
  std::vector<std::vector<std::size_t>> cards;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto card = std::find_if(cards.begin(), cards.end(), [&](const auto& members) {
      return now[members.front()].Sources == now[i].Sources;
    });
    if (card == cards.end()) {
      cards.push_back({i});
    } else {
      card->push_back(i);
    }
  }
  std::size_t largest = 0;
  for (const auto& members : cards) largest = std::max(largest, members.size());
  for (std::size_t size = largest; size >= 2; --size) {
    for (const auto& members : cards) {
      if (members.size() < size) continue;
      const std::vector<std::size_t> group(members.begin(), members.begin() + size);
      std::string memberList;
      std::vector<std::string> names, sizes;
      for (std::size_t i : group) {
        memberList += (memberList.empty() ? "" : "+") + now[i].ID;
        names.push_back(now[i].Name);
        for (const DisplayMode& mode : now[i].Modes) {
          const std::string text = std::to_string(mode.Width) + "x" + std::to_string(mode.Height);
          if (std::find(sizes.begin(), sizes.end(), text) == sizes.end()) sizes.push_back(text);
        }
      }
      for (const std::string& res : sizes) {
        const std::string command = "displayplacer \"id:" + memberList + " res:" + res +
                                    " origin:(0,0)\"" + offSegments(now, group);
        if (!wouldApply(platform, command, now, seen)) continue;
        return DisplayPreset{"this-pc-mirror", "One picture on " + namesJoined(names),
                             othersOff(now, group), "rectangle.on.rectangle.circle.fill", command};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PresetsRoot> starterFromDesk(Platform& platform, const MonitorsSeen& seen) {
  DisplayConfiguration configuration;
  if (readDisplayConfiguration(platform, {}, seen, &configuration) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const Arrangement& now = configuration.displays;
  std::optional<std::size_t> main;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i].On && (!main || (now[i].Main && !now[*main].Main))) main = i;
  }
  if (!main) return std::nullopt;

  MachineFolder space;
  space.ID = "this-pc";
  space.Name = "This PC";
  std::vector<std::string> names;
  space.Monitors.emplace();
  for (const ArrangedDisplay& display : now) {
    names.push_back(display.Name);
    space.Monitors->push_back({display.ID, display.Name, "", iconOf(display), false});
  }
  space.Description = namesJoined(names);
  space.SignatureUUIDs.emplace();
  space.DisplayAliases.emplace();

  // The largest other display by its preferred mode's pixels, the first on a tie.
  std::optional<std::size_t> largest;
  std::int64_t largestPixels = -1;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const std::optional<DisplayMode> mode = preferredMode(now[i]);
    const std::int64_t pixels = mode ? mode->Width * mode->Height : 0;
    if (i != *main && pixels > largestPixels) {
      largest = i;
      largestPixels = pixels;
    }
  }

  space.Presets.emplace();
  for (std::optional<DisplayPreset> preset :
       {sideBySide(now), onePicture(platform, now, seen), alone(now, *main, "this-pc-main"),
        largest ? alone(now, *largest, "this-pc-largest") : std::nullopt}) {
    if (preset) space.Presets->push_back(std::move(*preset));
  }

  PresetsRoot root;
  root.Version = 3;
  root.SelectedFolderID = space.ID;
  root.Folders = std::vector<MachineFolder>{std::move(space)};
  return root;
}

}  // namespace tessaview
