// Refresh rates as real monitors have them: fractions in the display-
// configuration records, whole numbers rounded down in GDI's mode list, and
// what a preset's "hz:" names among them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "src/display/arrangement.h"
#include "src/display/command.h"
#include "src/display/display_configuration.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

DisplayMode exact(std::int64_t w, std::int64_t h, std::uint32_t n, std::uint32_t d) {
  return DisplayMode::exactly(w, h, Rate{n, d});
}

// The desk monitor runs 143.912 Hz (known exactly) and GDI lists its
// 59.951 Hz mode as 59; the TV, which also runs, offers 60 and 60000/1001 Hz,
// both known exactly.
Arrangement fractionalDesk() {
  ArrangedDisplay monitor;
  monitor.ID = "DEL41A8-DISPLAY1";
  monitor.DeviceName = "\\\\.\\DISPLAY1";
  monitor.Name = "Desk Monitor";
  monitor.Monitor = "desk";
  monitor.On = true;
  monitor.Source = 0;
  monitor.Main = true;
  monitor.Modes = {exact(2560, 1440, 143912, 1000), {2560, 1440, 59}, {1920, 1080, 60}};
  monitor.AllModesKnown = true;
  monitor.Surface = monitor.Modes[0];
  ArrangedDisplay tv;
  tv.ID = "SAM0F9E-DISPLAY2";
  tv.DeviceName = "\\\\.\\DISPLAY2";
  tv.Name = "Living Room";
  tv.Monitor = "tv";
  tv.On = true;
  tv.Source = 1;
  tv.X = 2560;
  tv.Modes = {exact(3840, 2160, 60, 1), exact(3840, 2160, 60000, 1001), {1920, 1080, 60}};
  tv.AllModesKnown = true;
  tv.Surface = tv.Modes[1];
  return {monitor, tv};
}

RequestedArrangement resolve(std::string command, const Arrangement& now = fractionalDesk()) {
  std::replace(command.begin(), command.end(), '\'', '"');
  std::vector<Segment> segments;
  for (const std::string& text : parseQuotedSegments(command))
    segments.push_back(readSegment(text));
  return resolveSegments(segments, now, SourceNames{{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"}}, {});
}

TEST(Rates, ReadAndWrittenAsPresetsAndTheRecordWriteThem) {
  EXPECT_TRUE(sameRate(readRate("59.951"), Rate{59951, 1000}));
  EXPECT_TRUE(sameRate(readRate("59.5"), Rate{595, 10}));
  EXPECT_TRUE(sameRate(readRate("60000/1001"), Rate{60000, 1001}));
  EXPECT_TRUE(sameRate(readRate("60"), Rate{60, 1}));
  for (const char* unreadable : {"", "59.9512", "x", "60/0", "-60", "1.2.3"}) {
    EXPECT_FALSE(readRate(unreadable).known()) << unreadable;
  }
  EXPECT_EQ(rateText(Rate{59951, 1000}), "59.951");
  EXPECT_EQ(rateText(Rate{60000, 1001}), "60000/1001");
  EXPECT_EQ(rateText(Rate{120, 2}), "60");
  EXPECT_EQ(decimalHz(Rate{60000, 1001}), "59.94");
  EXPECT_EQ(decimalHz(Rate{59500, 1000}), "59.5");
  // Shown rounded to the nearest, halves up.
  EXPECT_EQ(roundedHz(Rate{59951, 1000}), 60);
  EXPECT_EQ(roundedHz(Rate{595, 10}), 60);
  EXPECT_EQ(roundedHz(Rate{143912, 1000}), 144);
  // A preset's hz: takes whole numbers and up to three decimals, no fractions.
  EXPECT_TRUE(sameRate(*readSegment("id:A hz:59.94").Hz, Rate{5994, 100}));
  EXPECT_FALSE(readSegment("id:A hz:60000/1001").Hz.has_value());
  EXPECT_FALSE(readSegment("id:A hz:0").Hz.has_value());
}

TEST(Rates, HzNamesTheModeItMeans) {
  const struct {
    const char* command;
    const char* display;
    Rate running;  // 0/0: GDI's whole number, `hz`
    std::int64_t hz;
  } cases[] = {
      // The exact rate that rounds to n, then GDI's n or n-1.
      {"'id:DEL41A8-DISPLAY1 hz:144'", "Desk Monitor", {143912, 1000}, 144},
      {"'id:DEL41A8-DISPLAY1 hz:60'", "Desk Monitor", {}, 59},
      {"'id:DEL41A8-DISPLAY1 hz:59.95'", "Desk Monitor", {}, 59},
      // An exact n wins over one that only rounds to n; a decimal names the nearest.
      {"'id:SAM0F9E-DISPLAY2 hz:60 origin:(2560,0)'", "Living Room", {60, 1}, 60},
      {"'id:SAM0F9E-DISPLAY2 hz:59.94 origin:(2560,0)'", "Living Room", {60000, 1001}, 60},
      // res: alone keeps the rate as shown where the new size offers it.
      {"'id:SAM0F9E-DISPLAY2 res:1920x1080 origin:(2560,0)'", "Living Room", {}, 60},
  };
  for (const auto& c : cases) {
    const RequestedArrangement r = resolve(c.command);
    EXPECT_THAT(r.Refusals, IsEmpty()) << c.command;
    const auto display =
        std::find_if(r.Wanted.begin(), r.Wanted.end(),
                     [&](const ArrangedDisplay& d) { return d.Name == c.display; });
    ASSERT_NE(display, r.Wanted.end());
    EXPECT_EQ(display->Surface.Hz, c.hz) << c.command;
    EXPECT_EQ(display->Surface.Exact.known(), c.running.known()) << c.command;
    if (c.running.known()) {
      EXPECT_TRUE(sameRate(display->Surface.Exact, c.running)) << c.command;
    }
  }
  EXPECT_THAT(resolve("'id:DEL41A8-DISPLAY1 hz:75'").Refusals,
              ElementsAre("Desk Monitor does not offer 2560x1440@75"));
  EXPECT_THAT(resolve("'id:DEL41A8-DISPLAY1 hz:120.5'").Refusals,
              ElementsAre("Desk Monitor does not offer 2560x1440@120.5"));
}

TEST(Rates, ListedOnceEachAndWrittenBackToNameTheRunningMode) {
  const Arrangement desk = fractionalDesk();
  EXPECT_THAT(listedModeTexts(desk[0].Modes),
              ElementsAre("2560x1440@144", "2560x1440@59", "1920x1080@60"));
  EXPECT_THAT(listedModeTexts(desk[1].Modes),
              ElementsAre("3840x2160@60", "3840x2160@59.94", "1920x1080@60"));
  // hz:144 names 143.912 again; hz:60 would name the TV's 60, not 59.94.
  EXPECT_EQ(rateNamingRunningMode(desk[0]), "144");
  EXPECT_EQ(rateNamingRunningMode(desk[1]), "59.94");
  const RequestedArrangement again =
      resolve("'id:SAM0F9E-DISPLAY2 hz:" + rateNamingRunningMode(desk[1]) + " origin:(2560,0)'");
  EXPECT_EQ(again.Wanted[1].Surface, desk[1].Surface);
}

TEST(Rates, ModesAreComparedAsTheCheckAndAsASignalSent) {
  const struct {
    const char* name;
    DisplayMode asked;
    DisplayMode other;
    bool runsAsAsked;
    bool sameSignal;
  } cases[] = {
      {"GDI's 59 is the exact rate rounded down",
       {2560, 1440, 59},
       exact(2560, 1440, 59951, 1000),
       true,
       false},
      {"Windows' choice shows the same", exact(2560, 1440, 60, 1), exact(2560, 1440, 59951, 1000),
       true, false},
      {"the same exact rate", exact(3840, 2160, 60000, 1001), exact(3840, 2160, 60000, 1001), true,
       true},
      {"no rate asked", {2560, 1440, 0}, exact(2560, 1440, 143912, 1000), true, true},
      {"another rate", exact(2560, 1440, 143912, 1000), exact(2560, 1440, 59951, 1000), false,
       false},
      {"another size", {2560, 1440, 60}, exact(1920, 1080, 60, 1), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modeMatches(c.asked, c.other, ModeComparison::kRunsAsAsked), c.runsAsAsked) << c.name;
    EXPECT_EQ(modeMatches(c.asked, c.other, ModeComparison::kSameSignal), c.sameSignal) << c.name;
  }
}

}  // namespace
}  // namespace tessaview
