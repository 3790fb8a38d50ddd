#include "src/display/requested_arrangement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "src/display/command.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

ArrangedDisplay arranged(const std::string& id, const std::string& name, int source,
                         std::vector<DisplayMode> modes) {
  ArrangedDisplay d;
  d.ID = id;
  d.DeviceName = "\\\\.\\" + id.substr(id.find('-') + 1);
  d.Name = name;
  d.Monitor = name;
  d.Modes = std::move(modes);
  d.AllModesKnown = true;
  if (source >= 0) {
    d.On = true;
    d.Source = source;
    d.Surface = d.Modes.front();
  }
  return d;
}

// The laptop panel (main) and the desk monitor to its right are on; the TV
// is off and, so, reports only its preferred mode.
Arrangement desk() {
  ArrangedDisplay laptop = arranged("SIM0001-DISPLAY1", "Laptop panel", 0,
                                    {{2560, 1600, 60}, {1920, 1200, 60}, {1920, 1080, 60}});
  laptop.Main = true;
  ArrangedDisplay monitor = arranged("DEL41A8-DISPLAY2", "Desk Monitor", 1,
                                     {{2560, 1440, 144}, {2560, 1440, 60}, {1920, 1080, 60}});
  monitor.X = 2560;
  ArrangedDisplay tv = arranged("SAM0F9E-DISPLAY3", "Living Room TV", -1, {{3840, 2160, 60}});
  tv.AllModesKnown = false;
  return {laptop, monitor, tv};
}

const SourceNames kSources{{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"}};

// Commands are written with ' for each double quote.
RequestedArrangement resolve(std::string command, const Arrangement& now = desk()) {
  std::replace(command.begin(), command.end(), '\'', '"');
  std::vector<Segment> segments;
  for (const std::string& text : parseQuotedSegments(command)) {
    segments.push_back(readSegment(text));
  }
  return resolveSegments(segments, now, kSources, {});
}

std::string mainOf(const Arrangement& arrangement) {
  std::string names;
  for (const ArrangedDisplay& d : arrangement) {
    if (d.Main) names += (names.empty() ? "" : "+") + d.Name;
  }
  return names;
}

TEST(ResolveSegments, BuildsTheWholeArrangement) {
  const struct {
    const char* command;
    const char* arrangement;
    const char* main;
  } cases[] = {
      // The TV alone, switched on from off at its preferred mode.
      {"'id:SAM0F9E-DISPLAY3 origin:(0,0)' 'id:SIM0001-DISPLAY1 enabled:false' "
       "'id:DEL41A8-DISPLAY2 enabled:false'",
       "Laptop panel off; Desk Monitor off; Living Room TV at 0,0 3840x2160@60", "Living Room TV"},
      // Displays the command does not name stay exactly as they are.
      {"'id:SAM0F9E-DISPLAY3 origin:(5120,0)'",
       "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2560,0 2560x1440@144; "
       "Living Room TV at 5120,0 3840x2160@60",
       "Laptop panel"},
      // res: alone keeps the rate when offered at that size, else the first listed.
      {"'id:DEL41A8-DISPLAY2 res:1920x1080 origin:(2560,0)'",
       "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2560,0 1920x1080@60; "
       "Living Room TV off",
       "Laptop panel"},
      {"'id:DEL41A8-DISPLAY2 res:2560x1440 hz:60 origin:(2560,0)'",
       "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2560,0 2560x1440@60; "
       "Living Room TV off",
       "Laptop panel"},
      // A narrower panel leaves no gap: the display beside it, left alone,
      // moves to keep touching it, as Windows would move it.
      {"'id:SIM0001-DISPLAY1 res:1920x1200 origin:(0,0)'",
       "Laptop panel at 0,0 1920x1200@60; Desk Monitor at 1920,0 2560x1440@144; "
       "Living Room TV off",
       "Laptop panel"},
      // A portrait surface is as high as the monitor is wide.
      {"'id:DEL41A8-DISPLAY2 degree:90 origin:(2560,0)'",
       "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2560,0 1440x2560@144 turned 90; "
       "Living Room TV off",
       "Laptop panel"},
      {"'id:\\\\.\\DISPLAY2 res:2560x1440 degree:270 origin:(2560,0)'",
       "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2560,0 1440x2560@144 turned 270; "
       "Living Room TV off",
       "Laptop panel"},
      // A mirrored pair beside a third display: one surface, one source.
      {"'id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)' "
       "'id:SAM0F9E-DISPLAY3 origin:(1920,0)'",
       "Laptop panel at 0,0 1920x1080@60; Desk Monitor at 0,0 1920x1080@60; "
       "Living Room TV at 1920,0 3840x2160@60",
       "Laptop panel+Desk Monitor"},
      // Without res:, a mirror takes the first size of the first display's
      // list that each display offers.
      {"'id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 origin:(0,0)'",
       "Laptop panel at 0,0 1920x1080@60; Desk Monitor at 0,0 1920x1080@60; Living Room TV off",
       "Laptop panel+Desk Monitor"},
      // The display at (0,0) is the main one.
      {"'id:SIM0001-DISPLAY1 origin:(2560,0)' 'id:DEL41A8-DISPLAY2 origin:(0,0)'",
       "Laptop panel at 2560,0 2560x1600@60; Desk Monitor at 0,0 2560x1440@144; "
       "Living Room TV off",
       "Desk Monitor"},
      // None at (0,0): the desktop shifts to keep the main display there...
      {"'id:SIM0001-DISPLAY1 origin:(-100,50)'",
       "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2660,-50 2560x1440@144; "
       "Living Room TV off",
       "Laptop panel"},
      // ...or, when it goes off, the first segment's display.
      {"'id:DEL41A8-DISPLAY2 origin:(2560,0)' 'id:SIM0001-DISPLAY1 enabled:false'",
       "Laptop panel off; Desk Monitor at 0,0 2560x1440@144; Living Room TV off", "Desk Monitor"},
  };
  for (const auto& c : cases) {
    const RequestedArrangement r = resolve(c.command);
    EXPECT_THAT(r.Refusals, IsEmpty()) << c.command;
    EXPECT_THAT(r.NotConnected, IsEmpty()) << c.command;
    EXPECT_EQ(describeArrangement(r.Wanted), c.arrangement) << c.command;
    EXPECT_EQ(mainOf(r.Wanted), c.main) << c.command;
  }
}

TEST(ResolveSegments, ChoosesSources) {
  // The mirrored pair shares the laptop's source; the TV takes the one its
  // device name names.
  RequestedArrangement r = resolve(
      "'id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080' 'id:SAM0F9E-DISPLAY3 origin:(1920,0)'");
  EXPECT_EQ(r.Wanted[0].Source, 0);
  EXPECT_EQ(r.Wanted[1].Source, 0);
  EXPECT_EQ(r.Wanted[2].Source, 2);

  // When that source is held, the lowest free one.
  Arrangement now = desk();
  now[2].DeviceName = "\\\\.\\DISPLAY2";
  now[2].ID = "SAM0F9E-DISPLAY2X";
  r = resolve("'id:SAM0F9E-DISPLAY2X origin:(5120,0)'", now);
  EXPECT_EQ(r.Wanted[2].Source, 2);
  r = resolve("'id:SIM0001-DISPLAY1 enabled:false' 'id:SAM0F9E-DISPLAY2X origin:(5120,0)'", now);
  EXPECT_EQ(r.Wanted[2].Source, 0);

  // The source its Display ID names, freed by the same command, rather
  // than the device name it was given while that one was held.
  now = desk();
  now[2].ID = "SAM0F9E-DISPLAY2";
  r = resolve("'id:DEL41A8-DISPLAY2 enabled:false' 'id:SAM0F9E-DISPLAY2 origin:(2560,0)'", now);
  EXPECT_EQ(r.Wanted[2].Source, 1);
}

TEST(ResolveSegments, RefusesEveryReasonAtOnce) {
  const struct {
    const char* command;
    std::vector<std::string> refusals;
  } cases[] = {
      {"'id:DEL41A8-DISPLAY2 res:1280x1024 origin:(2560,0)'",
       {"Desk Monitor does not offer 1280x1024"}},
      {"'id:DEL41A8-DISPLAY2 res:1920x1080 hz:144 origin:(2560,0)'",
       {"Desk Monitor does not offer 1920x1080@144"}},
      {"'id:DEL41A8-DISPLAY2 origin:(1920,0)'",
       {"Desk Monitor at 1920,0 would overlap Laptop panel"}},
      {"'id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 enabled:false'",
       {"the command would leave no display on"}},
      {"'id:DEL41A8-DISPLAY2 res:800x600 origin:(40000,0)' 'id:SAM0F9E-DISPLAY3 origin:(0,0)'",
       {"Desk Monitor does not offer 800x600",
        "origin 40000,0 lies outside the desktop's -32768..32767",
        "Living Room TV at 0,0 would overlap Laptop panel"}},
  };
  // The widest origins are refused without any arithmetic on them.
  EXPECT_THAT(resolve("'id:SAM0F9E-DISPLAY3 origin:(9223372036854775807,0)' "
                      "'id:DEL41A8-DISPLAY2 origin:(-9223372036854775808,0)'")
                  .Refusals,
              ElementsAre("origin 9223372036854775807,0 lies outside the desktop's -32768..32767",
                          "origin -9223372036854775808,0 lies outside the desktop's "
                          "-32768..32767"));
  for (const auto& c : cases) {
    EXPECT_THAT(resolve(c.command).Refusals, ElementsAreArray(c.refusals)) << c.command;
  }
}

TEST(ResolveSegments, MembersThatFindNoDisplayMoveNothing) {
  // A typo, another PC's monitor and a segment without id: stand in for no
  // display: the TV, named by none, stays off; each missing member is named
  // once.
  RequestedArrangement r = resolve(
      "'id:SIM0001-DISPLAY1 origin:(0,0)' 'id:NOPE res:1920x1080 degree:90 origin:(2560,0)' "
      "'id:VELMO-KVM-TV origin:(5120,0)' 'id:NOPE+XYZ0001-DISPLAY4 origin:(9000,0)' "
      "'res:1920x1080 origin:(-1920,0)'");
  EXPECT_THAT(r.NotConnected, ElementsAre("NOPE", "VELMO-KVM-TV", "XYZ0001-DISPLAY4"));
  EXPECT_THAT(r.Refusals, IsEmpty());
  EXPECT_EQ(describeArrangement(r.Wanted),
            "Laptop panel at 0,0 2560x1600@60; Desk Monitor at 2560,0 2560x1440@144; "
            "Living Room TV off");
}

}  // namespace
}  // namespace tessaview
