/*
 * Compares, describes and reads display modes and whole arrangements. A Rate is a fraction,
 * compared by cross-multiplying and shown as rounded whole hertz, as a decimal to thousandths, or
 * as the fraction when no three-decimal text is exact. Modes with no exact rate carry only whole
 * hertz, so matching falls back to that number. arrangementDifferences checks a read-back
 * arrangement against the one asked for, display by display, after undoing a shift of the whole
 * desktop.
 */
#include "src/display/arrangement.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace tessaview {
namespace {

std::string place(std::int64_t x, std::int64_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

bool turnedSideways(std::int64_t degrees) { return degrees == 90 || degrees == 270; }

// The Monitors of the displays that share `display`'s surface, itself included.
std::set<std::string> surfaceSharers(const Arrangement& arrangement,
                                     const ArrangedDisplay& display) {
  std::set<std::string> sharers;
  for (const ArrangedDisplay& other : arrangement) {
    // Only displays that are on count, so a display that is off never appears in a set.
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
    if (!display.On || now == nullptr || !now->On) continue;
    // The first usable display is taken unless a later one is the main display, which is
    // preferred.
    if (anchor == nullptr || (display.Main && !anchor->Main)) anchor = &display;
  }
  if (anchor == nullptr) return {0, 0};
  const ArrangedDisplay* now = findMonitor(seen, anchor->Monitor);
  // Example: a main display asked at 0,0 and read at 1920,0 gives a shift of -1920,0. This shift
  // is added to every read-back place.
  return {anchor->X - now->X, anchor->Y - now->Y};
}

}  // namespace

bool sameRate(const Rate& a, const Rate& b) {
  // The products are 64-bit, so they cannot overflow. 60000/1001 equals 120000/2002. An unknown
  // rate matches nothing, not even itself.
  return a.known() && b.known() &&
         std::uint64_t{a.Numerator} * b.Denominator == std::uint64_t{b.Numerator} * a.Denominator;
}

std::int64_t roundedHz(const Rate& rate) {
  if (!rate.known()) return 0;
  // (2n + d) / 2d rounds n/d to the nearest whole, with halves going up: 60000/1001 gives 121001 /
  // 2002 = 60.
  return static_cast<std::int64_t>((2 * std::uint64_t{rate.Numerator} + rate.Denominator) /
                                   (2 * std::uint64_t{rate.Denominator}));
}

std::string rateText(const Rate& rate) {
  if (!rate.known()) return "0";
  const std::uint64_t n = rate.Numerator;
  const std::uint64_t d = rate.Denominator;
  if (n % d == 0) return std::to_string(n / d);
  // A rate with no exact three-decimal form is written as a fraction, such as 60000/1001.
  // 59940/1000 goes on to decimalHz instead.
  if ((n * 1000) % d != 0) return std::to_string(n) + "/" + std::to_string(d);
  return decimalHz(rate);
}

std::string decimalHz(const Rate& rate) {
  if (!rate.known()) return "0";
  // Thousandths, rounded to the nearest.
  const std::uint64_t thousandths = (std::uint64_t{rate.Numerator} * 2000 + rate.Denominator) /
                                    (2 * std::uint64_t{rate.Denominator});
  // Example: 60000/1001 gives (120000000 + 1001) / 2002 = 59940 thousandths, written as 59.94 once
  // the trailing zero is dropped.
  std::string text = std::to_string(thousandths / 1000);
  std::string decimals = std::to_string(thousandths % 1000);
  // Pads the remainder to three digits, so 5 thousandths read .005 and not .5.
  decimals.insert(0, 3 - decimals.size(), '0');
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  if (!decimals.empty()) text += "." + decimals;
  return text;
}

Rate readRate(std::string_view text) {
  const auto digitsOnly = [](std::string_view part) {
    // At most nine digits keep each number within 32 bits.
    return !part.empty() && part.size() <= 9 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto number = [](std::string_view part) {
    return static_cast<std::uint32_t>(std::stoul(std::string(part)));
  };
  // Three forms are read: "60", "60000/1001" and a decimal with up to three places such as
  // "59.94". Anything else, including a zero denominator, gives a default Rate.
  if (digitsOnly(text)) return {number(text), 1};
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const std::string_view top = text.substr(0, slash);
    const std::string_view bottom = text.substr(slash + 1);
    if (!digitsOnly(top) || !digitsOnly(bottom) || number(bottom) == 0) return {};
    return {number(top), number(bottom)};
  }
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view whole = text.substr(0, dot);
  const std::string_view decimals = text.substr(dot + 1);
  // Six whole digits and three decimals keep whole * scale + decimals below 10^9. Example: "59.94"
  // gives 5994/100.
  if (!digitsOnly(whole) || !digitsOnly(decimals) || decimals.size() > 3 || whole.size() > 6) {
    return {};
  }
  std::uint32_t scale = 1;
  for (std::size_t i = 0; i < decimals.size(); ++i) scale *= 10;
  return {number(whole) * scale + number(decimals), scale};
}

DisplayMode DisplayMode::exactly(std::int64_t width, std::int64_t height, const Rate& rate) {
  // Hz is the rate rounded to the nearest whole, so 60000/1001 gets 60.
  return {width, height, roundedHz(rate), rate};
}

bool DisplayMode::operator==(const DisplayMode& o) const {
  if (Width != o.Width || Height != o.Height) return false;
  // If either side has an exact rate, only exact rates decide: 1920x1080 at 60/1 and at 60000/1001
  // differ although both round to 60.
  if (Exact.known() || o.Exact.known()) return sameRate(Exact, o.Exact);
  return Hz == o.Hz;
}

std::string modeText(const DisplayMode& mode) {
  std::string text = std::to_string(mode.Width) + "x" + std::to_string(mode.Height);
  // A Hz of 0 leaves out the rate, giving "1920x1080".
  if (mode.Hz != 0) text += "@" + std::to_string(mode.Hz);
  return text;
}

std::string exactModeText(const DisplayMode& mode) {
  if (!mode.Exact.known()) return modeText(mode);
  return std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + "@" +
         rateText(mode.Exact);
}

bool modeMatches(const DisplayMode& asked, const DisplayMode& seen, ModeComparison how) {
  if (asked.Width != seen.Width || asked.Height != seen.Height) return false;
  if (how == ModeComparison::kSameSignal && asked.Exact.known()) {
    return sameRate(seen.Exact, asked.Exact);
  }
  // An asked Hz of 0 accepts any rate.
  if (asked.Hz == 0 || seen.Hz == asked.Hz) return true;
  // With kSameSignal a different whole rate fails. With kRunsAsAsked, an asked 59 that has no
  // exact rate still accepts a seen 60000/1001, whose whole part is 59.
  if (how == ModeComparison::kSameSignal) return false;
  // GDI's rate is the exact one rounded down.
  return !asked.Exact.known() && seen.Exact.known() &&
         static_cast<std::int64_t>(seen.Exact.Numerator / seen.Exact.Denominator) == asked.Hz;
}

std::vector<std::string> listedModeTexts(const std::vector<DisplayMode>& modes) {
  std::vector<std::string> texts;
  for (const DisplayMode& mode : modes) {
    // A fractional rate is written as a decimal only when another mode has the same size and Hz.
    // So 60/1 and 60000/1001 list as @60 and @59.94.
    const bool shared = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& other) {
      return &other != &mode && other.Width == mode.Width && other.Height == mode.Height &&
             other.Hz == mode.Hz;
    });
    const bool fractional =
        mode.Exact.known() && mode.Exact.Numerator % mode.Exact.Denominator != 0;
    texts.push_back(shared && fractional
                        ? std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + "@" +
                              decimalHz(mode.Exact)
                        : modeText(mode));
  }
  return texts;
}

DisplayMode monitorMode(const DisplayMode& surface, std::int64_t degrees) {
  if (!turnedSideways(degrees)) return surface;
  return {surface.Height, surface.Width, surface.Hz, surface.Exact};
}

bool offers(const ArrangedDisplay& display, const DisplayMode& mode) {
  // An incomplete list cannot rule a mode out. Otherwise operator== is used, so an exact rate must
  // match exactly.
  if (!display.AllModesKnown) return true;
  return std::find(display.Modes.begin(), display.Modes.end(), mode) != display.Modes.end();
}

std::optional<DisplayMode> modeNamedByRate(const ArrangedDisplay& display, std::int64_t width,
                                           std::int64_t height, const Rate& asked) {
  std::vector<const DisplayMode*> sized;
  for (const DisplayMode& mode : display.Modes) {
    if (mode.Width == width && mode.Height == height) sized.push_back(&mode);
  }
  const double wanted = asked.hz();
  const auto distance = [&](const DisplayMode& mode) {
    return std::abs((mode.Exact.known() ? mode.Exact.hz() : static_cast<double>(mode.Hz)) - wanted);
  };
  // The nearest of those `fits` lets through, the higher on a tie.
  const auto nearest = [&](const auto& fits) -> const DisplayMode* {
    const DisplayMode* best = nullptr;
    for (const DisplayMode* mode : sized) {
      if (!fits(*mode)) continue;
      if (best == nullptr || distance(*mode) < distance(*best) ||
          (distance(*mode) == distance(*best) && mode->Hz > best->Hz)) {
        best = mode;
      }
    }
    return best;
  };
  const DisplayMode* found = nullptr;
  // A whole rate n is tried in this order: the same exact rate, then an exact mode that rounds to
  // n, so 60 finds 60000/1001. After that it tries a mode with only whole hertz at n, then at n -
  // 1.
  if (asked.Denominator == 1) {
    const auto n = static_cast<std::int64_t>(asked.Numerator);
    found = nearest([&](const DisplayMode& m) { return sameRate(m.Exact, asked); });
    if (found == nullptr) {
      found = nearest([&](const DisplayMode& m) { return m.Exact.known() && m.Hz == n; });
    }
    for (const std::int64_t gdi : {n, n - 1}) {
      if (found == nullptr) {
        found = nearest([&](const DisplayMode& m) { return !m.Exact.known() && m.Hz == gdi; });
      }
    }
  } else {
    // A fractional rate takes the nearest mode that is less than 1 Hz away.
    found = nearest([&](const DisplayMode& m) { return distance(m) < 1; });
  }
  if (found != nullptr) return *found;
  // A complete list leaves nothing else to find. Otherwise the asked rate is used as given.
  if (display.AllModesKnown) return std::nullopt;
  return DisplayMode::exactly(width, height, asked);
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
    // Example: "Left at -1920,0 1920x1080@60 turned 90; Right off".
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
      // A monitor switched off may leave the list altogether.
      if (asked.On) found.push_back(asked.Name + " is no longer connected");
      continue;
    }
    // An on/off mismatch is the only difference reported for that display.
    if (now->On != asked.On) {
      found.push_back(asked.Name + (asked.On ? " is off" : " is on"));
      continue;
    }
    if (!asked.On) continue;
    // The sets hold Monitor names, so both arrangements must group the same monitors on one
    // surface.
    if (surfaceSharers(wanted, asked) != surfaceSharers(seen, *now)) {
      found.push_back(asked.Name + " does not share its surface as asked");
    }
    // Read-back places are moved by the desktop shift first, so moving the whole desktop is not
    // counted as a difference.
    const std::int64_t x = now->X + shiftX;
    const std::int64_t y = now->Y + shiftY;
    if (x != asked.X || y != asked.Y) {
      found.push_back(asked.Name + " is at " + place(x, y) + ", not " + place(asked.X, asked.Y));
    }
    // Rates compare by whole hertz here, so an asked 60000/1001 accepts a seen 60/1.
    if (!modeMatches(asked.Surface, now->Surface, ModeComparison::kRunsAsAsked)) {
      found.push_back(asked.Name + " runs " + modeText(now->Surface) + ", not " +
                      modeText(asked.Surface));
    }
    if (now->Degrees != asked.Degrees) {
      found.push_back(asked.Name + " is turned " + std::to_string(now->Degrees) + ", not " +
                      std::to_string(asked.Degrees));
    }
    // Only a lost main role is reported; a display that became main without being asked is not.
    if (asked.Main && !now->Main) found.push_back(asked.Name + " is not the main display");
  }
  return found;
}

}  // namespace tessaview
