/*
 * Checks that captureArrangement turns the displays enumerated from a fake platform into a
 * displayplacer command and a name, and that the executor, given that command, puts the displays
 * back. Each test fills FakePlatform either with GDI-style outputs or with a simulated topology,
 * enumerates through enumerateWindowsDisplays and captures. Many tests then move the displays
 * elsewhere, run executeWindowsPresetCommand with the captured text and enumerate again. Other
 * tests read the command back with parseQuotedSegments and readSegment to prove each member names
 * its display, and check the refusal messages for arrangements no command can express.
 */
#include "src/display/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "src/display/command.h"
#include "src/display/executor.h"
#include "src/sim/simulated_topology.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"
#include "tests/support/topology_desk_file.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using testing::FakeEnv;
using testing::FakeMode;
using testing::FakeOutput;
using testing::FakePlatform;
using ::testing::HasSubstr;
using testing::numberedOutput;

// A display that is on carries the attached flag, the main one adds the primary flag, and zero
// leaves a display off.
constexpr DWORD kOn = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kMain = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
constexpr DWORD kOff = 0;

// Every mode from at() is 1920x1080 at 60 Hz, so position is the only thing a case picks with it.
FakeMode at(std::int64_t x, std::int64_t y) { return FakeMode{1920, 1080, 60, x, y}; }

// Something else entirely: every output on, side by side and lower down,
// the last one main.
std::vector<FakeOutput> elsewhere(std::vector<FakeOutput> outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    FakeOutput& o = outputs[i];
    // Only the last output becomes main, so an arrangement whose main display is not last needs
    // the command to give the role back.
    o.stateFlags = i + 1 == outputs.size() ? kMain : kOn;
    // Outputs land at x 0, 5000, 10000 and so on, at y 300, in 1280x720: a mode and places that
    // none of the cases use.
    o.current = FakeMode{1280, 720, 60, 5000 * static_cast<std::int64_t>(i), 300};
  }
  return outputs;
}

// The round-trip rule: the same displays on and off, the same main display,
// and the displays that are on in the same places up to one shift of the
// whole desktop.
void expectSameArrangement(const std::vector<ConnectedDisplay>& before,
                           const std::vector<ConnectedDisplay>& after, const std::string& name) {
  // The two lists are matched by index, so both must hold the same displays in the same order.
  ASSERT_EQ(before.size(), after.size()) << name;
  bool shiftKnown = false;
  std::int64_t dx = 0, dy = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const ConnectedDisplay& b = before[i];
    const ConnectedDisplay& a = after[i];
    ASSERT_EQ(a.ID, b.ID) << name;
    EXPECT_EQ(a.Enabled, b.Enabled) << name << ": " << b.Name;
    EXPECT_EQ(a.IsMain, b.IsMain) << name << ": " << b.Name;
    // A display that is off has no place to compare.
    if (!b.Enabled) continue;
    // The shift is taken from the first display that is on; for example before (0,0) and (1920,0),
    // after (100,50) and (2020,50), gives dx 100 and dy 50, and both displays pass.
    if (!shiftKnown) {
      dx = a.OriginX - b.OriginX;
      dy = a.OriginY - b.OriginY;
      shiftKnown = true;
    }
    EXPECT_EQ(a.OriginX - b.OriginX, dx) << name << ": " << b.Name;
    EXPECT_EQ(a.OriginY - b.OriginY, dy) << name << ": " << b.Name;
  }
}

// The main display is written first with origin (0,0) though it is listed second, the display that
// is off becomes an enabled:false segment with no mode, and the name joins the displays that are
// on, main first.
TEST(CaptureArrangement, WritesTheSegmentFormMainDisplayFirst) {
  FakePlatform platform;
  platform.outputs = {numberedOutput(1, "Samsung TV", kOn, FakeMode{3840, 2160, 30, 2560, 0}),
                      numberedOutput(2, "Desk Monitor", kMain, FakeMode{2560, 1440, 144, 0, 0}),
                      numberedOutput(3, "Projector", kOff, at(0, 0))};
  CapturedArrangement captured;
  ASSERT_TRUE(captureArrangement(enumerateWindowsDisplays(platform, {}), &captured).ok());
  EXPECT_EQ(captured.Command,
            "displayplacer \"id:MON0002-DISPLAY2 res:2560x1440 hz:144 origin:(0,0)\" "
            "\"id:MON0001-DISPLAY1 res:3840x2160 hz:30 origin:(2560,0)\" "
            "\"id:MON0003-DISPLAY3 enabled:false\"");
  EXPECT_EQ(captured.Name, "Desk Monitor + Samsung TV");
}

// Each arrangement is captured, the displays are then put somewhere else
// entirely, and the captured command carried out by the executor must bring
// the arrangement back.
TEST(CaptureArrangement, RoundTripsThroughTheExecutor) {
  const struct {
    const char* name;
    std::vector<FakeOutput> outputs;
    const char* command;  // when the exact text matters to the case
  } cases[] = {
      {"one display alone", {numberedOutput(1, "Only", kMain, at(0, 0))}, nullptr},
      {"one display on, one off",
       {numberedOutput(1, "On", kMain, at(0, 0)), numberedOutput(2, "Off", kOff, at(1920, 0))},
       nullptr},
      {"three extended, one above",
       {numberedOutput(1, "Left", kOn, at(-1920, 0)), numberedOutput(2, "Middle", kMain, at(0, 0)),
        numberedOutput(3, "Top", kOn, at(0, -1080))},
       nullptr},
      {"the main display away from (0,0)",
       {numberedOutput(1, "Left", kOn, at(0, 0)), numberedOutput(2, "Right", kMain, at(1920, 200))},
       "displayplacer \"id:MON0002-DISPLAY2 res:1920x1080 hz:60 origin:(0,0)\" "
       "\"id:MON0001-DISPLAY1 res:1920x1080 hz:60 origin:(-1920,-200)\""},
      {"two mirrored beside a third",
       {numberedOutput(1, "Mirror A", kOn, at(0, 0)), numberedOutput(2, "Side", kOn, at(1920, 0)),
        numberedOutput(3, "Mirror B", kMain, at(0, 0))},
       "displayplacer \"id:MON0003-DISPLAY3+MON0001-DISPLAY1 res:1920x1080 hz:60 "
       "origin:(0,0)\" \"id:MON0002-DISPLAY2 res:1920x1080 hz:60 origin:(1920,0)\""},
      {"the main display alone beside a mirrored pair",
       {numberedOutput(1, "Mirror A", kOn, at(1920, 0)),
        numberedOutput(2, "Mirror B", kOn, at(1920, 0)),
        numberedOutput(3, "Main", kMain, at(0, 0))},
       nullptr},
      {"all on mirrored, one off",
       {numberedOutput(1, "Mirror A", kMain, at(0, 0)),
        numberedOutput(2, "Mirror B", kOn, at(0, 0)), numberedOutput(3, "Off", kOff, at(0, 0))},
       nullptr},
      {"no display marked main",
       {numberedOutput(1, "First", kOn, at(100, 100)),
        numberedOutput(2, "Second", kOn, at(2020, 100))},
       nullptr},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.outputs = c.outputs;
    const std::vector<ConnectedDisplay> before = enumerateWindowsDisplays(platform, {});
    CapturedArrangement captured;
    const Status status = captureArrangement(before, &captured);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
    // In the away-from-(0,0) case the main display at (1920,200) is written at (0,0), so Left at
    // (0,0) moves by the same amount to (-1920,-200); in the mirrored case both mirrored displays
    // share one segment, main first, joined by a plus sign.
    if (c.command) {
      EXPECT_EQ(captured.Command, c.command) << c.name;
    }

    // The outputs are moved before running, so a command that changed nothing would fail the
    // comparison below.
    platform.outputs = elsewhere(c.outputs);
    FakeEnv env(&platform.events);
    // The executor is given the displays as they are after the move, not the captured ones.
    const Status applied = executeWindowsPresetCommand(env, platform, captured.Command,
                                                       enumerateWindowsDisplays(platform, {}));
    ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.message();
    std::vector<ConnectedDisplay> expected = before;
    // Without a main display the first one on takes the role, as Windows
    // always has one.
    if (std::none_of(before.begin(), before.end(), [](auto& d) { return d.IsMain; })) {
      expected[0].IsMain = true;
    }
    // Compared up to one shift of the desktop, since the command puts the main display at (0,0)
    // while the case may have had it elsewhere.
    expectSameArrangement(expected, enumerateWindowsDisplays(platform, {}), c.name);
  }
}

// Every display that is connected shows one picture: the command is the
// mirror shortcut, DisplaySwitch.exe /clone, which needs no positions.
TEST(CaptureArrangement, AllDisplaysMirroredIsTheMirrorSwitch) {
  FakePlatform platform;
  platform.outputs = {numberedOutput(1, "A", kOn, at(0, 0)),
                      numberedOutput(2, "B", kMain, at(0, 0))};
  CapturedArrangement captured;
  ASSERT_TRUE(captureArrangement(enumerateWindowsDisplays(platform, {}), &captured).ok());
  // The capture still writes a single segment naming both displays; turning it into the mirror
  // switch is left to the executor.
  EXPECT_EQ(captured.Command,
            "displayplacer \"id:MON0002-DISPLAY2+MON0001-DISPLAY1 res:1920x1080 hz:60 "
            "origin:(0,0)\"");
  EXPECT_EQ(captured.Name, "B + A");
  FakeEnv env(&platform.events);
  ASSERT_TRUE(executeWindowsPresetCommand(env, platform, captured.Command,
                                          enumerateWindowsDisplays(platform, {}))
                  .ok());
  // The run is the executor's only recorded action: no GDI change or commit appears among the
  // events.
  EXPECT_THAT(platform.events, ElementsAre("run DisplaySwitch.exe /clone"));
}

// A display whose Display ID cannot stand in a segment is named by its
// device name; one that neither names is refused, as is an empty list.
TEST(CaptureArrangement, NamesDisplaysOnlyByTextsThatReadBack) {
  // Builds a main display whose ID and device name vary by case, and a second one with only ID,
  // device name and name set, which is expected to be written as switched off.
  const auto connected = [](const std::string& id, const std::string& deviceName) {
    ConnectedDisplay main;
    main.ID = id;
    main.DeviceName = deviceName;
    main.Name = "Odd";
    main.Enabled = main.IsMain = true;
    ConnectedDisplay other;
    other.ID = "MON0002-DISPLAY2";
    other.DeviceName = "\\\\.\\DISPLAY2";
    other.Name = "Other";
    return std::vector<ConnectedDisplay>{main, other};
  };
  // A text is used only when it would read back as this display: the ID first, else the device
  // name; an ID equal to the other display's device name falls back too, since it would name that
  // display.
  const struct {
    const char* name;
    std::string id;
    std::string deviceName;
    std::string member;  // empty: refused
  } cases[] = {
      {"plain", "MON0001-DISPLAY1", "\\\\.\\DISPLAY1", "MON0001-DISPLAY1"},
      {"a plus sign", "A+B", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"white space", "A B", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"a no-break space", "A\u00A0B", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"a quote", "A\"B", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"a switch-off in any case", "X-Enabled:False", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"invalid UTF-8", "A\xFF", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"the other display's device name", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"empty", "", "\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},
      {"neither usable", "A B", "C+D", ""},
  };
  for (const auto& c : cases) {
    CapturedArrangement captured;
    const Status status = captureArrangement(connected(c.id, c.deviceName), &captured);
    if (c.member.empty()) {
      EXPECT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.message(),
                "Odd cannot be named in a command: neither its Display ID nor its device name "
                "reads back as this display")
          << c.name;
      continue;
    }
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
    // The command is read back with parseQuotedSegments and readSegment, so the check is on each
    // member as parsed, not on the raw text.
    const std::vector<std::string> segments = parseQuotedSegments(captured.Command);
    ASSERT_EQ(segments.size(), 2u) << c.name;
    EXPECT_THAT(readSegment(segments[0]).Members, ElementsAre(c.member)) << c.name;
    EXPECT_THAT(readSegment(segments[1]).Members, ElementsAre("MON0002-DISPLAY2")) << c.name;
    EXPECT_TRUE(readSegment(segments[1]).SwitchedOff) << c.name;
  }
}

TEST(CaptureArrangement, RefusesWhatNoCommandCanBringBack) {
  // One platform serves every case, and each case replaces its outputs before enumerating.
  FakePlatform platform;
  const struct {
    const char* name;
    std::vector<FakeOutput> outputs;
    std::string message;
  } cases[] = {
      {"no display", {}, "no display is on"},
      {"every display off", {numberedOutput(1, "Off", kOff, at(0, 0))}, "no display is on"},
      {"a display too far from the main one",
       {numberedOutput(1, "Main", kMain, at(-20000, 0)),
        numberedOutput(2, "Far", kOn, at(20000, 0))},
       "Far would lie at (40000,0), beyond the positions a command can give (-32768 to 32767)"},
  };
  // In the last case, shifting the main display at -20000 to (0,0) moves Far from 20000 to 40000,
  // past the 32767 a command position can hold.
  for (const auto& c : cases) {
    platform.outputs = c.outputs;
    CapturedArrangement captured;
    const Status status = captureArrangement(enumerateWindowsDisplays(platform, {}), &captured);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message(), c.message) << c.name;
  }
}

// On the topology desk, through the display configuration: mirrored
// monitors share a segment, a turned surface carries degree: and its
// monitor's own mode, a display that is off is written off, and each
// arrangement comes back after the displays were extended.
TEST(CaptureArrangement, RoundTripsOnTheTopologyDesk) {
  // Builds a path at y 0 with a whole-number refresh rate and the given source, place, size and
  // rotation.
  const auto path = [](std::int64_t source, std::int64_t x, std::int64_t width, std::int64_t height,
                       std::int64_t hz, int rotation = 0) {
    return TopologyPath{source,   x,           0, width, height, TopologyRate::whole(hz),
                        rotation, std::nullopt};
  };
  SimulatedTopology turned = testing::topologyDeskFile();
  // Target 1's source is turned by 90 degrees; the command still writes its mode as 2560x1440 and
  // adds degree:90.
  turned.targets[1].path = path(1, 2560, 1440, 2560, 60, 90);
  SimulatedTopology pairBesideThird = testing::topologyDeskFile();
  // Targets 0 and 1 on source 0 at the same place make a mirrored pair, and target 2 has its own
  // source to their right.
  pairBesideThird.targets[0].path = path(0, 0, 1920, 1080, 60);
  pairBesideThird.targets[1].path = path(0, 0, 1920, 1080, 60);
  pairBesideThird.targets[1].lastSource = 0;
  pairBesideThird.targets[2].path = path(2, 1920, 3840, 2160, 60);
  pairBesideThird.targets[2].lastSource = 2;
  SimulatedTopology tvAlone = testing::topologyDeskFile();
  // Resetting a path switches that target off, leaving only the TV on, at (0,0).
  tvAlone.targets[0].path.reset();
  tvAlone.targets[1].path.reset();
  tvAlone.targets[2].path = path(2, 0, 3840, 2160, 60);

  const struct {
    const char* name;
    SimulatedTopology desk;
    std::string command;
  } cases[] = {
      {"turned", turned,
       "displayplacer \"id:SIM0001-DISPLAY1 res:2560x1600 hz:60 origin:(0,0)\" "
       "\"id:DEL41A8-DISPLAY2 res:2560x1440 hz:60 degree:90 origin:(2560,0)\" "
       "\"id:SAM0F9E-DISPLAY3 enabled:false\""},
      {"a mirrored pair beside a third", pairBesideThird,
       "displayplacer \"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080 hz:60 origin:(0,0)\" "
       "\"id:SAM0F9E-DISPLAY3 res:3840x2160 hz:60 origin:(1920,0)\""},
      {"the TV alone", tvAlone,
       "displayplacer \"id:SAM0F9E-DISPLAY3 res:3840x2160 hz:60 origin:(0,0)\" "
       "\"id:SIM0001-DISPLAY1 enabled:false\" \"id:DEL41A8-DISPLAY2 enabled:false\""},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.topology = c.desk;
    const std::vector<ConnectedDisplay> before = enumerateWindowsDisplays(platform, {});
    CapturedArrangement captured;
    ASSERT_TRUE(captureArrangement(before, &captured).ok()) << c.name;
    EXPECT_EQ(captured.Command, c.command) << c.name;

    FakeEnv env(&platform.events);
    // Extending first changes the state, which the next line asserts, so getting the arrangement
    // back proves the captured command did the work.
    ASSERT_TRUE(executeWindowsPresetCommand(env, platform, "@win:extend", before).ok()) << c.name;
    ASSERT_NE(enumerateWindowsDisplays(platform, {}), before) << c.name;
    const Status back = executeWindowsPresetCommand(env, platform, captured.Command,
                                                    enumerateWindowsDisplays(platform, {}));
    EXPECT_TRUE(back.ok()) << c.name << ": " << back.message();
    // The whole enumerated list must match, which is stricter than the shift-tolerant comparison
    // used above.
    EXPECT_EQ(enumerateWindowsDisplays(platform, {}), before) << c.name;
  }
}

}  // namespace
}  // namespace tessaview
