// The arrangement: what every connected display does. Enumeration reads one,
// a command resolves into the one it asks for, an engine applies it, and the
// check after an apply compares the one asked for with the one read back.
#ifndef TESSAVIEW_DISPLAY_ARRANGEMENT_H_
#define TESSAVIEW_DISPLAY_ARRANGEMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaview {

// A mode a monitor runs or offers, as the desktop sees it unturned.
struct DisplayMode {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int64_t Hz = 0;  // 0: not known, or left to Windows

  bool operator==(const DisplayMode& other) const;
  bool operator!=(const DisplayMode& other) const { return !(*this == other); }
};

// "<width>x<height>@<hz>"; without "@<hz>" for a rate of 0 (not known, or
// Windows' choice).
std::string modeText(const DisplayMode& mode);

// One connected display in an arrangement.
struct ArrangedDisplay {
  std::string ID;          // the Display ID as listed
  std::string DeviceName;  // as listed
  std::string Name;        // friendly name
  // Stays the same while the display is switched on, off or moved (its ID
  // may not): how two arrangements are matched.
  std::string Monitor;
  bool BuiltIn = false;

  bool On = false;
  // The surface it shows, while on; displays with one Source mirror each other.
  std::int64_t Source = -1;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  // The surface's size as the desktop sees it (turned by Degrees) and the rate.
  DisplayMode Surface;
  std::int64_t Degrees = 0;  // 0, 90, 180 or 270
  bool Main = false;

  // The modes the monitor offers, unturned, its preferred first. All of
  // them when AllModesKnown; otherwise only those the system told (a monitor
  // that is off reports its preferred mode alone).
  std::vector<DisplayMode> Modes;
  bool AllModesKnown = false;
  // For a display that is off: the mode it last ran on this machine, unturned.
  std::optional<DisplayMode> LastMode;
};

using Arrangement = std::vector<ArrangedDisplay>;

// The mode the monitor itself runs for a surface: turned by 90 or 270
// degrees, width and height swap.
DisplayMode monitorMode(const DisplayMode& surface, std::int64_t degrees);

// Whether `display`'s monitor offers `mode` (unturned), as far as is known:
// an unknown list offers whatever it does not rule out.
bool offers(const ArrangedDisplay& display, const DisplayMode& mode);

// "Living Room TV at 0,0 3840x2160@60; Laptop panel off", a turned surface
// with " turned 90"; the displays in order.
std::string describeArrangement(const Arrangement& arrangement);

// Where `seen` differs from `wanted`, one text per difference, naming the
// display: on or off, mirror partners, place (up to a shift of the whole
// desktop), mode, turn and the main display. Displays are matched by
// Monitor; one `wanted` lacks is not compared.
std::vector<std::string> arrangementDifferences(const Arrangement& wanted, const Arrangement& seen);

// The display of `arrangement` with `monitor`, or null.
const ArrangedDisplay* findMonitor(const Arrangement& arrangement, const std::string& monitor);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_ARRANGEMENT_H_
