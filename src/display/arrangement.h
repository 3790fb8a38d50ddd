// The arrangement: what every connected display does. Enumeration reads one,
// a command resolves into the one it asks for, an engine applies it, and the
// check after an apply compares the one asked for with the one read back.
#ifndef TESSAVIEW_DISPLAY_ARRANGEMENT_H_
#define TESSAVIEW_DISPLAY_ARRANGEMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaview {

// A refresh rate as a fraction, as the display-configuration interface
// gives it (59.951 Hz is 59951/1000); 0/0 when not known.
struct Rate {
  std::uint32_t Numerator = 0;
  std::uint32_t Denominator = 0;

  bool known() const { return Denominator != 0; }
  double hz() const { return known() ? static_cast<double>(Numerator) / Denominator : 0; }
};

// Two known rates are the same when their fractions are equal.
bool sameRate(const Rate& a, const Rate& b);

// The whole number a rate is shown as: rounded to the nearest, halves up.
std::int64_t roundedHz(const Rate& rate);

// "60", "59.951" (up to three decimals, trailing zeros dropped) or "n/d"
// for a fraction no three decimals write exactly.
std::string rateText(const Rate& rate);

// Up to three decimals, rounded, trailing zeros dropped: "59.94", "60".
std::string decimalHz(const Rate& rate);

// The rate of "60", "59.94" (up to three decimals) or "60000/1001"; not known
// for anything else.
Rate readRate(std::string_view text);

// A mode a monitor runs or offers, as the desktop sees it unturned. GDI
// lists modes with whole-number rates rounded down (59.951 Hz as 59); the
// display-configuration interface gives the running and the preferred mode
// with exact rates.
struct DisplayMode {
  DisplayMode() = default;
  DisplayMode(std::int64_t width, std::int64_t height, std::int64_t hz, Rate exact = {})
      : Width(width), Height(height), Hz(hz), Exact(exact) {}

  std::int64_t Width = 0;
  std::int64_t Height = 0;
  // The rate as shown: the exact one rounded where known, else GDI's whole
  // number; 0: not known, or left to Windows.
  std::int64_t Hz = 0;
  Rate Exact;  // where Windows told it

  // The mode with an exact rate, shown rounded.
  static DisplayMode exactly(std::int64_t width, std::int64_t height, const Rate& rate);

  // The same size and the same rate: both exact and equal, or both GDI's and equal.
  bool operator==(const DisplayMode& other) const;
  bool operator!=(const DisplayMode& other) const { return !(*this == other); }
};

// "<width>x<height>@<hz>" with the rate as shown; without "@<hz>" for a rate
// of 0 (not known, or Windows' choice).
std::string modeText(const DisplayMode& mode);

// The same with the exact rate where known ("2560x1440@59.951"), as the
// record of monitors keeps it.
std::string exactModeText(const DisplayMode& mode);

// Where modes are compared, the two ways the engine asks:
//  - kRunsAsAsked, the check after an apply: whether a display running
//    `other` runs what `asked` asks: the same size, and a rate of 0 asked,
//    or the same rate as shown (Windows may choose a rate that rounds the
//    same), or for a GDI rate asked, a rate whose whole part it is;
//  - kSameSignal, before one: whether `other`, a mode Windows gave the
//    signal of, is `asked` itself: the same size, and the same exact rate
//    where `asked` knows one, else the same rate as shown (0: any).
enum class ModeComparison { kRunsAsAsked, kSameSignal };
bool modeMatches(const DisplayMode& asked, const DisplayMode& other, ModeComparison how);

// The texts that list `modes` (as modeText, the same order): where two modes
// of one size would read the same, the one whose exact rate is not that
// whole number shows its decimals ("3840x2160@59.94").
std::vector<std::string> listedModeTexts(const std::vector<DisplayMode>& modes);

// One connected display in an arrangement.
struct ArrangedDisplay {
  std::string ID;          // the Display ID as listed
  std::string DeviceName;  // as listed
  std::string Name;        // friendly name
  // Stays the same while the display is switched on, off or moved (its ID
  // may not): how two arrangements are matched.
  std::string Monitor;
  std::string DevicePath;  // the monitor's, naming its connector; empty when not told
  std::string Adapter;     // its graphics card, naming the adapter's LUID; empty when not told
  bool BuiltIn = false;

  bool On = false;
  // The surface it shows, while on; displays with one Source mirror each other.
  std::int64_t Source = -1;
  // The sources it can show, those of its own graphics card; empty when not
  // known (any).
  std::vector<std::int64_t> Sources;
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

// The mode of `display` at `width`x`height` (unturned) that a preset's rate
// names: a whole number n names the mode whose exact rate is n, else the one
// whose exact rate rounds to n (the nearest to n), else GDI's n or n-1; a
// decimal names the nearest rate of that size within 1 Hz. Nothing when the
// display offers no such mode; where its modes are not all known, the size
// at the rate asked.
std::optional<DisplayMode> modeNamedByRate(const ArrangedDisplay& display, std::int64_t width,
                                           std::int64_t height, const Rate& asked);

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
