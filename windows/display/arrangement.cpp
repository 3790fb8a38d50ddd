/*
 * Formats modes and arrangements as text and checks an arrangement read back against the one asked
 * for. arrangementDifferences walks the wanted displays and matches each to the seen one by
 * Monitor through findMonitor. It compares on/off state, mirror partners through surfaceSharers,
 * position corrected by desktopShift, mode, turn and the main flag, collecting one message per
 * mismatch.
 */
#include "windows/display/arrangement.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tessaview {
namespace {

std::string place(std::int64_t x, std::int64_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

// Only quarter turns swap width and height; 0 and 180 leave them as they are.
bool turnedSideways(std::int64_t degrees) { return degrees == 90 || degrees == 270; }

// The Monitors of the displays that share `display`'s surface, itself included.
std::set<std::string> surfaceSharers(const Arrangement& arrangement,
                                     const ArrangedDisplay& display) {
  std::set<std::string> sharers;
  for (const ArrangedDisplay& other : arrangement) {
    // A display that is off is never counted as a sharer, whatever its Source holds.
    if (other.On && other.Source == display.Source) sharers.insert(other.Monitor);
  }
  return sharers;
}

// How far Windows moved the whole desktop: the main display's place (else
// the first display's that is on) as read back against as asked.
std::pair<std::int64_t, std::int64_t> desktopShift(const Arrangement& wanted,
                                                   const Arrangement& seen) {
  const ArrangedDisplay* anchor = nullptr;
  for (const ArrangedDisplay& display : wanted) {
    const ArrangedDisplay* now = findMonitor(seen, display.Monitor);
    // The anchor must be on in both arrangements, otherwise its two places cannot be compared.
    if (!display.On || now == nullptr || !now->On) continue;
    if (anchor == nullptr || (display.Main && !anchor->Main)) anchor = &display;
  }
  if (anchor == nullptr) return {0, 0};
  const ArrangedDisplay* now = findMonitor(seen, anchor->Monitor);
  // E.g. main asked at 0,0 but read back at 1920,0 gives a shift of -1920,0.
  return {anchor->X - now->X, anchor->Y - now->Y};
}

}  // namespace

bool DisplayMode::operator==(const DisplayMode& o) const {
  return Width == o.Width && Height == o.Height && Hz == o.Hz;
}

std::string modeText(const DisplayMode& mode) {
  std::string text = std::to_string(mode.Width) + "x" + std::to_string(mode.Height);
  // E.g. 2560x1440 at 0 Hz gives "2560x1440".
  if (mode.Hz != 0) text += "@" + std::to_string(mode.Hz);
  return text;
}

DisplayMode monitorMode(const DisplayMode& surface, std::int64_t degrees) {
  if (!turnedSideways(degrees)) return surface;
  return {surface.Height, surface.Width, surface.Hz};
}

bool offers(const ArrangedDisplay& display, const DisplayMode& mode) {
  // Without a full list no mode can be ruled out, so every mode counts as offered.
  if (!display.AllModesKnown) return true;
  return std::find(display.Modes.begin(), display.Modes.end(), mode) != display.Modes.end();
}

std::string describeArrangement(const Arrangement& arrangement) {
  std::string text;
  for (const ArrangedDisplay& display : arrangement) {
    if (!text.empty()) text += "; ";
    text += display.Name;
    if (!display.On) {
      text += " off";
      continue;
    }
    text += " at " + place(display.X, display.Y) + " " + modeText(display.Surface);
    if (display.Degrees != 0) text += " turned " + std::to_string(display.Degrees);
  }
  return text;
}

const ArrangedDisplay* findMonitor(const Arrangement& arrangement, const std::string& monitor) {
  for (const ArrangedDisplay& display : arrangement) {
    if (display.Monitor == monitor) return &display;
  }
  return nullptr;
}

std::vector<std::string> arrangementDifferences(const Arrangement& wanted,
                                                const Arrangement& seen) {
  std::vector<std::string> found;
  const auto [shiftX, shiftY] = desktopShift(wanted, seen);
  for (const ArrangedDisplay& asked : wanted) {
    const ArrangedDisplay* now = findMonitor(seen, asked.Monitor);
    if (now == nullptr) {
      found.push_back(asked.Name + " is no longer connected");
      continue;
    }
    if (now->On != asked.On) {
      // The text names the state seen: a display asked on but found off reads "is off".
      found.push_back(asked.Name + (asked.On ? " is off" : " is on"));
      continue;
    }
    // Both are off, so nothing else about the display is compared.
    if (!asked.On) continue;
    // Sharers are compared as sets of Monitors, since Source numbers need not agree between the
    // two arrangements; e.g. A and B asked to share but seen on separate sources give {A,B}
    // against {A}.
    if (surfaceSharers(wanted, asked) != surfaceSharers(seen, *now)) {
      found.push_back(asked.Name + " does not share its surface as asked");
    }
    const std::int64_t x = now->X + shiftX;
    // With the shift above, a display seen at 3840,0 counts as 1920,0 and matches an asked 1920,0.
    const std::int64_t y = now->Y + shiftY;
    if (x != asked.X || y != asked.Y) {
      found.push_back(asked.Name + " is at " + place(x, y) + ", not " + place(asked.X, asked.Y));
    }
    // A rate of 0 leaves the choice to Windows.
    const bool sameRate = asked.Surface.Hz == 0 || now->Surface.Hz == asked.Surface.Hz;
    if (now->Surface.Width != asked.Surface.Width || now->Surface.Height != asked.Surface.Height ||
        !sameRate) {
      found.push_back(asked.Name + " runs " + modeText(now->Surface) + ", not " +
                      modeText(asked.Surface));
    }
    if (now->Degrees != asked.Degrees) {
      found.push_back(asked.Name + " is turned " + std::to_string(now->Degrees) + ", not " +
                      std::to_string(asked.Degrees));
    }
    // Only a lost main flag is reported; a display that became main without being asked is not.
    if (asked.Main && !now->Main) found.push_back(asked.Name + " is not the main display");
  }
  return found;
}

}  // namespace tessaview
