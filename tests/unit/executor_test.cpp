/*
 * Tests executeWindowsPresetCommand against a FakePlatform and a FakeEnv that write every switcher
 * run, pause, display change and commit as one line of text into the same event list. Most tests
 * compare that list, in order, with the lines they expect. Helpers build three connected displays
 * and fake outputs that match them, so that a fresh enumeration finds the same displays again.
 * Subclasses of FakePlatform step into the change call. One of them moves the desktop on commit.
 * The other records whether changes are pending at each call. One test runs a real sleeping
 * process under the switcher's name to check the time limit.
 */
#include "src/display/executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "src/display/pending_changes.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeEnv;
using testing::FakeMode;
using testing::FakeOutput;
using testing::FakePlatform;
using ::testing::HasSubstr;

// Three displays as enumeration lists them: A (primary) and B are on, C is
// off, so its current-settings query fails.
ConnectedDisplay display(const std::string& id, const std::string& deviceName, bool on = false) {
  ConnectedDisplay d;
  d.ID = id;
  d.DeviceName = deviceName;
  d.Enabled = on;
  return d;
}
const ConnectedDisplay A = display("AAA0001-DISPLAY1", "\\\\.\\DISPLAY1", true);
const ConnectedDisplay B = display("BBB0002-DISPLAY2", "\\\\.\\DISPLAY2", true);
// C takes the default off flag, unlike A and B.
const ConnectedDisplay C = display("CCC0003-DISPLAY3", "\\\\.\\DISPLAY3");

// The output behind a display, with a monitor whose DeviceID gives its ID, so
// that enumerating the platform lists it again.
FakeOutput output(const ConnectedDisplay& d, DWORD stateFlags, std::optional<FakeMode> current) {
  FakeOutput o;
  o.deviceName = d.DeviceName;
  o.stateFlags = stateFlags;
  // The DeviceID keeps the first seven characters of the ID. For A this gives
  // "MONITOR\AAA0001\x\0".
  o.monitor = testing::FakeMonitor{"Monitor", "MONITOR\\" + d.ID.substr(0, 7) + "\\x\\0"};
  o.current = current;
  return o;
}

constexpr DWORD kOn = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;

std::vector<FakeOutput> outputs() {
  // A is the primary at 2560x1440, 144 Hz, at (0,0). B is 1920x1080, 60 Hz, at x 2560, just right
  // of A's width. C has no current mode, to match its zero state flags.
  return {output(A, kOn | DISPLAY_DEVICE_PRIMARY_DEVICE, FakeMode{2560, 1440, 144, 0, 0}),
          output(B, kOn, FakeMode{1920, 1080, 60, 2560, 0}), output(C, 0, std::nullopt)};
}

// The outputs of those displays that `connected` lists, for a command that
// enumerates afresh after "/extend".
std::vector<FakeOutput> outputsOf(const std::vector<ConnectedDisplay>& connected) {
  // Keeps the order of outputs(), not the order of `connected`. The break adds each output at most
  // once per display it matches. Two connected entries that share a device name still yield only
  // that one output.
  std::vector<FakeOutput> chosen;
  for (const FakeOutput& o : outputs()) {
    for (const ConnectedDisplay& d : connected) {
      if (d.DeviceName == o.deviceName) {
        chosen.push_back(o);
        break;
      }
    }
  }
  return chosen;
}

// The exact event lines the fakes write, to be compared with the expected lists.
const char kExtend[] = "run DisplaySwitch.exe /extend";
const char kClone[] = "run DisplaySwitch.exe /clone";
const char kPause[] = "sleep 350";
const char kCommit[] = "commit result=0";

std::string change(const ConnectedDisplay& d, std::int64_t width, std::int64_t height,
                   std::int64_t x, std::int64_t y, const char* flags) {
  // Formats the event line of one change call. The fields mask and the record size are the same
  // for every change; only size, position and flags vary.
  return "change " + d.DeviceName + " fields=0x180020 size=220 " + std::to_string(width) + "x" +
         std::to_string(height) + " at (" + std::to_string(x) + "," + std::to_string(y) +
         ") flags=" + flags + " result=0";
}
// Differs from kPlain only in 0x10; expected only for the segment that becomes the primary.
const char kPrimary[] = "0x10000011";
const char kPlain[] = "0x10000001";

// One table row: a name for failure output, the command text, the displays the executor is told
// are connected, and the exact events expected in order.
struct Case {
  const char* name;
  std::string command;
  std::vector<ConnectedDisplay> connected;
  std::vector<std::string> events;
};

TEST(ExecuteWindowsPresetCommand, MakesExactlyTheExpectedCallsInOrder) {
  // In the two-segment rows, "/extend" and the pause come before any change. In the single-segment
  // rows, neither appears. Switched-off members are changed to 0x0 at (0,0). In the mirror-group
  // row, B takes A's origin (0,0) but keeps its own 1920x1080.
  const Case cases[] = {
      {"switch word with white space around it", "  @win:extend\r\n", {A, B}, {kExtend}},
      {"switch word for the laptop panel",
       "@dynamic:laptop_only",
       {A},
       {"run DisplaySwitch.exe /internal"}},
      {"mirror shortcut",
       "\"id:AAA0001-DISPLAY1+BBB0002-DISPLAY2 origin:(0,0)\"",
       {A, B},
       {kClone}},
      {"mirror shortcut through an upper-case switch-off",
       "\"id:AAA0001-DISPLAY1+BBB0002-DISPLAY2 ENABLED:FALSE\"",
       {A, B},
       {kClone}},
      {"mirror shortcut through a plus sign in the origin",
       "\"id:AAA0001-DISPLAY1 origin:(+5,0)\"",
       {A, B},
       {kClone}},
      {"single segment: no switcher run, primary at x 0",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\"",
       {A, B},
       {change(A, 2560, 1440, 0, 0, kPrimary), kCommit}},
      {"single mirror group switched off",
       "\"id:AAA0001-DISPLAY1+CCC0003-DISPLAY3 enabled:false\"",
       {A, B, C},
       {change(A, 0, 0, 0, 0, kPlain), change(C, 0, 0, 0, 0, kPlain), kCommit}},
      {"two segments: extend, pause, then both",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(2560,0)\"",
       {A, B},
       {kExtend, kPause, change(A, 2560, 1440, 0, 0, kPrimary),
        change(B, 1920, 1080, 2560, 0, kPlain), kCommit}},
      {"primary goes by x only",
       "\"id:AAA0001-DISPLAY1 origin:(0,100)\"",
       {A},
       {change(A, 2560, 1440, 0, 100, kPrimary), kCommit}},
      {"first segment away from x 0 makes no primary",
       "\"id:AAA0001-DISPLAY1 origin:(1920,0)\"",
       {A},
       {change(A, 2560, 1440, 1920, 0, kPlain), kCommit}},
      {"mirror group as first of two segments",
       "\"id:AAA0001-DISPLAY1+BBB0002-DISPLAY2 origin:(0,0)\" \"id:CCC0003-DISPLAY3 "
       "origin:(2560,0)\"",
       {A, B, C},
       {kExtend, kPause, change(A, 2560, 1440, 0, 0, kPrimary), change(B, 1920, 1080, 0, 0, kPlain),
        change(C, 1920, 1080, 2560, 0, kPlain), kCommit}},
      {"a switched-off first segment makes no primary",
       "\"id:AAA0001-DISPLAY1 enabled:false origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(0,0)\"",
       {A, B},
       {kExtend, kPause, change(A, 0, 0, 0, 0, kPlain), change(B, 1920, 1080, 0, 0, kPlain),
        kCommit}},
      {"a display found by its device name",
       "\"id:\\\\.\\DISPLAY2 origin:(0,0)\"",
       {A, B},
       {change(B, 1920, 1080, 0, 0, kPrimary), kCommit}},
      // A member no display answers to stands in for none: A and C, not
      // named, are not touched.
      {"unknown members move no display they do not name",
       "\"id:X origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(1920,0)\" \"id:Y+X origin:(0,500)\" "
       "\"res:1920x1080 origin:(-1920,0)\"",
       {A, B, C},
       {kExtend, kPause, change(B, 1920, 1080, 1920, 0, kPlain), kCommit}},
      {"a Display ID inside a longer word finds no display",
       "\"id:AAA0001-DISPLAY1X origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(1920,0)\"",
       {A, B, C},
       {kExtend, kPause, change(B, 1920, 1080, 1920, 0, kPlain), kCommit}},
      {"an unresolved first member leaves no display primary",
       "\"id:Q origin:(0,0)\" \"id:AAA0001-DISPLAY1 origin:(0,0)\"",
       {A},
       {kExtend, kPause, change(A, 2560, 1440, 0, 0, kPlain), kCommit}},
      {"a later display with the same ID replaces the earlier",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\"",
       {A, display("AAA0001-DISPLAY1", B.DeviceName)},
       {change(B, 1920, 1080, 0, 0, kPrimary), kCommit}},
  };
  // Each case gets a fresh platform and env, so no events or outputs carry over from one case to
  // the next.
  for (const Case& c : cases) {
    FakePlatform platform;
    FakeEnv env(&platform.events);
    // Only the connected displays' outputs exist, so the enumeration after "/extend" finds just
    // those.
    platform.outputs = outputsOf(c.connected);
    const Status status = executeWindowsPresetCommand(env, platform, c.command, c.connected);
    EXPECT_TRUE(status.ok()) << c.name << ": " << status.message();
    // ElementsAreArray checks both count and order, so an extra call or a swapped one fails the
    // case.
    EXPECT_THAT(platform.events, ElementsAreArray(c.events)) << c.name;
  }
}

TEST(ExecuteWindowsPresetCommand, QueriesCurrentSettingsWithAFreshRecord) {
  FakePlatform platform;
  FakeEnv env(&platform.events);
  platform.outputs = outputs();
  ASSERT_TRUE(executeWindowsPresetCommand(
                  env, platform,
                  "\"id:BBB0002-DISPLAY2 origin:(0,0)\" \"id:CCC0003-DISPLAY3 origin:(1,0)\"",
                  {A, B, C})
                  .ok());
  // Each query is reduced to its device name and whether it asked for the current settings.
  std::vector<std::string> asked;
  for (const auto& query : platform.settingsQueries) {
    EXPECT_EQ(query.recordSize, 220);
    EXPECT_EQ(query.driverExtra, 0);
    asked.push_back(query.device + (query.mode == ENUM_CURRENT_SETTINGS ? " current" : " other"));
  }
  // The enumeration after "/extend", the two displays to change, and the
  // enumeration that checks the result (where C is on).
  EXPECT_THAT(
      asked,
      ElementsAre(A.DeviceName + " current", B.DeviceName + " current", C.DeviceName + " current",
                  C.DeviceName + " other", B.DeviceName + " current", C.DeviceName + " current",
                  A.DeviceName + " current", B.DeviceName + " current", C.DeviceName + " current"));
  // The record the query filled is the one passed on: B keeps its refresh rate.
  ASSERT_EQ(platform.changes.size(), 3u);
  EXPECT_EQ(platform.changes[0].hz, 60u);
  // C was off, so its current-settings query failed and the executor queried another mode, as the
  // list above shows. The change built from that query carries hz 0.
  EXPECT_EQ(platform.changes[1].hz, 0u);
  EXPECT_TRUE(platform.changes[2].isCommit());
  // The commit is the last recorded change and carries no flags.
  EXPECT_EQ(platform.changes[2].flags, 0u);
}

// The same switcher error comes back unchanged from the "/clone" switch word and from the mirror
// shortcut.
TEST(ExecuteWindowsPresetCommand, ReturnsTheSwitcherErrorOfASwitchOrMirrorRun) {
  for (const char* command :
       {"@win:clone", "\"id:AAA0001-DISPLAY1+BBB0002-DISPLAY2 origin:(0,0)\""}) {
    FakePlatform platform;
    FakeEnv env(&platform.events);
    platform.outputs = outputs();
    env.runResult = Status::IOError("DisplaySwitch.exe /clone: exit code 3");
    const Status status = executeWindowsPresetCommand(env, platform, command, {A, B});
    EXPECT_FALSE(status.ok()) << command;
    EXPECT_EQ(status.message(), "DisplaySwitch.exe /clone: exit code 3") << command;
    // Only the "/clone" run is recorded: after the failure, no change or commit follows.
    EXPECT_THAT(platform.events, ElementsAre(kClone)) << command;
    // Without options, the run is given the default switcher time limit.
    EXPECT_EQ(env.runs[0].timeLimit, kSwitcherTimeLimit) << command;
  }
}

// Some Windows builds start the switcher and never let it end. The limit is
// shortened here, and the switcher is a real process that sleeps.
TEST(ExecuteWindowsPresetCommand, StopsWaitingForASwitcherThatDoesNotEnd) {
  testing::TempDir dir;
  const std::string pidFile = dir.file("pid");
  // The script writes its pid to a temporary name and then renames it, so the test never reads a
  // half-written file. exec keeps that pid for the sleep that follows.
  testing::writeExecutable(dir.file("DisplaySwitch.exe"),
                           "#!/bin/sh\necho $$ > '" + pidFile + ".new' && mv '" + pidFile +
                               ".new' '" + pidFile + "'\nexec sleep 60\n");
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "/usr/bin:/bin";
  // The temporary directory goes first on PATH, so the executor finds the script under the
  // switcher's name.
  ASSERT_EQ(setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1), 0);
  FakePlatform platform;
  ExecuteOptions options;
  options.switcherTimeLimit = std::chrono::seconds(1);
  // The real Env starts a real process here, and no displays are passed as connected.
  const Status status =
      executeWindowsPresetCommand(Env::Default(), platform, "@win:clone", {}, options);
  // PATH is restored straight after the call, before any check can stop the test.
  ASSERT_EQ(setenv("PATH", oldPath.c_str(), 1), 0);
  EXPECT_EQ(status.message(), "DisplaySwitch.exe /clone: did not end within 1 s");

  // Waits up to 1000 × 10 ms = 10 s for the script to write its pid, because the call may have
  // returned before the script got that far.
  for (int i = 0; i < 1000 && !testing::fileExists(pidFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(testing::fileExists(pidFile));
  const pid_t switcher = std::stoi(testing::readFile(pidFile));
  // Left running: ending it is not the program's business.
  EXPECT_EQ(kill(switcher, 0), 0);
  // The test ends the sleeper itself, so that it does not outlive the run.
  kill(switcher, SIGKILL);
}

// A failed "/extend" is not returned. The pause, both changes and the commit still follow, and the
// status is ok.
TEST(ExecuteWindowsPresetCommand, IgnoresAFailedExtendRunAndCarriesTheSegmentsOut) {
  FakePlatform platform;
  FakeEnv env(&platform.events);
  platform.outputs = outputs();
  env.runResult = Status::IOError("DisplaySwitch.exe /extend: not found");
  const Status status = executeWindowsPresetCommand(
      env, platform, "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(2560,0)\"",
      {A, B});
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_THAT(platform.events, ElementsAre(kExtend, kPause, change(A, 2560, 1440, 0, 0, kPrimary),
                                           change(B, 1920, 1080, 2560, 0, kPlain), kCommit));
}

// Refusals and members that cannot be changed: every other change and the
// commit are still made, and the error names each device once.
TEST(ExecuteWindowsPresetCommand, NamesEveryRefusedOrUnchangeableDisplay) {
  // The length is passed explicitly, so the string keeps all 14 characters, including the NUL and
  // the X after it.
  const std::string withNul("\\\\.\\DISPLAY9\0X", 14);
  const struct {
    const char* name;
    std::string command;
    std::vector<ConnectedDisplay> connected;
    // The result B's output returns to its change call; 0 means no refusal.
    LONG refuseB;
    LONG commitResult;
    std::vector<std::string> events;
    std::string message;
  } cases[] = {
      {"a refused change",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(2560,0)\"",
       {A, B},
       -2,
       0,
       {kExtend, kPause, change(A, 2560, 1440, 0, 0, kPrimary),
        "change \\\\.\\DISPLAY2 fields=0x180020 size=220 1920x1080 at (2560,0) flags=0x10000001 "
        "result=-2",
        kCommit},
       "display changes refused: \\\\.\\DISPLAY2 (result -2)"},
      {"a refused commit",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\"",
       {A},
       0,
       -1,
       {change(A, 2560, 1440, 0, 0, kPrimary), "commit result=-1"},
       "display changes refused: commit (result -1)"},
      {"a device the system does not know",
       "\"id:GONE origin:(0,0)\"",
       {display("GONE", "\\\\.\\DISPLAY7")},
       0,
       0,
       {"change \\\\.\\DISPLAY7 fields=0x180020 size=220 1920x1080 at (0,0) flags=0x10000011 "
        "result=-5",
        kCommit},
       "display changes refused: \\\\.\\DISPLAY7 (result -5)"},
      {"a device name holding a NUL is never passed on",
       "\"id:NUL origin:(0,0)\"",
       {display("NUL", withNul), A},
       0,
       0,
       {kCommit},
       "display changes refused: \\\\.\\DISPLAY9\uFFFDX (device name holds a NUL)"},
      {"several problems on one line",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(2560,0)\"",
       {A, B},
       -2,
       -1,
       {kExtend, kPause, change(A, 2560, 1440, 0, 0, kPrimary),
        "change \\\\.\\DISPLAY2 fields=0x180020 size=220 1920x1080 at (2560,0) flags=0x10000001 "
        "result=-2",
        "commit result=-1"},
       "display changes refused: \\\\.\\DISPLAY2 (result -2), commit (result -1)"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    FakeEnv env(&platform.events);
    platform.outputs = outputs();
    // outputs[1] is B's output. Only B can be refused, and only in rows where refuseB is not 0.
    platform.outputs[1].refuse = c.refuseB;
    platform.commitResult = c.commitResult;
    const Status status = executeWindowsPresetCommand(env, platform, c.command, c.connected);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message(), c.message) << c.name;
    EXPECT_THAT(platform.events, ElementsAreArray(c.events)) << c.name;
    // The device name with the NUL must not reach even a settings query. The error shows it with
    // U+FFFD in the NUL's place.
    for (const auto& query : platform.settingsQueries) {
      EXPECT_THAT(query.device, ::testing::Not(HasSubstr("DISPLAY9"))) << c.name;
    }
  }
}

// The desktop's limits themselves, 32767 and -32768, are accepted. A is not made primary because
// its x is not 0.
TEST(ExecuteWindowsPresetCommand, OriginsAtTheEdgeOfTheDesktopAreChanged) {
  FakePlatform platform;
  FakeEnv env(&platform.events);
  platform.outputs = outputs();
  const Status status =
      executeWindowsPresetCommand(env, platform,
                                  "\"id:AAA0001-DISPLAY1 origin:(32767,-32768)\" "
                                  "\"id:BBB0002-DISPLAY2 enabled:false origin:(99999999999,0)\"",
                                  {A, B});
  EXPECT_TRUE(status.ok()) << status.message();
  // A switched-off segment's origin is not used, so its size does not matter.
  EXPECT_THAT(platform.events,
              ElementsAre(kExtend, kPause, change(A, 2560, 1440, 32767, -32768, kPlain),
                          change(B, 0, 0, 2560, 0, kPlain), kCommit));
}

// Windows cannot place a display outside its desktop, and a command that
// switches every display off leaves a black desk: neither is begun.
TEST(ExecuteWindowsPresetCommand, RefusesBeforeCallingAnything) {
  // Shared endings of the refusal messages; each case expects one of them in full.
  const char kOutside[] = "lies outside the desktop's -32768..32767; nothing was changed";
  const char kNoneOn[] = "the command would leave no display on; nothing was changed";
  const struct {
    const char* name;
    std::string command;
    std::vector<ConnectedDisplay> connected;
    std::string message;
  } cases[] = {
      {"an x past the desktop",
       "\"id:AAA0001-DISPLAY1 origin:(32768,0)\" \"id:BBB0002-DISPLAY2 origin:(0,0)\"",
       {A, B},
       std::string("origin 32768,0 ") + kOutside},
      {"an origin past the 32-bit range",
       "\"id:BBB0002-DISPLAY2 origin:(0,0)\" \"id:AAA0001-DISPLAY1 origin:(4294967296,0)\"",
       {A, B},
       std::string("origin 4294967296,0 ") + kOutside},
      {"a y below the desktop",
       "\"id:AAA0001-DISPLAY1 origin:(5,-32769)\"",
       {A},
       std::string("origin 5,-32769 ") + kOutside},
      {"every display that is on switched off",
       "\"id:AAA0001-DISPLAY1 enabled:false\" \"id:BBB0002-DISPLAY2 enabled:false\"",
       {A, B, C},
       kNoneOn},
      {"a mirror group switched off",
       "\"id:AAA0001-DISPLAY1+BBB0002-DISPLAY2 enabled:false\"",
       {A, B},
       kNoneOn},
      // A preset that names no connected display changes nothing at all,
      // whether it switches on, off or mirrors.
      {"unknown members switched off",
       "\"id:X enabled:false\" \"id:Y enabled:false\"",
       {A, B},
       "none of the displays this preset names is connected: X, Y"},
      {"a preset written for other displays",
       "displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" "
       "\"id:VELMO-PC-SCREEN res:1920x1080 origin:(-1920,0)\" "
       "\"id:VELMO-KVM-TV res:1920x1080 origin:(1920,0)\" \"id:VELMO-PC-SCREEN enabled:false\"",
       {A, B, C},
       "none of the displays this preset names is connected: VELMO-DESK-MONITOR, VELMO-PC-SCREEN, "
       "VELMO-KVM-TV"},
      {"a mirror of displays not connected",
       "\"id:NOPE+TV origin:(0,0)\"",
       {A, B},
       "none of the displays this preset names is connected: NOPE, TV"},
      {"segments without id name no display",
       "\"res:1920x1080 origin:(0,0)\" \"origin:(1920,0)\"",
       {A, B},
       "the command names no display: \"\"res:1920x1080 origin:(0,0)\" \"origin:(1920,0)\"\""},
      {"a display switched on and then off again",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 enabled:false\" "
       "\"id:AAA0001-DISPLAY1 enabled:false\"",
       {A, B},
       kNoneOn},
      // A text that is no switch command and names nothing moves nothing.
      {"switch word in other letter case",
       " @Win:Extend ",
       {A, B},
       "the command names no display: \"@Win:Extend\""},
      {"empty command", "", {A, B}, "the command names no display: \"\""},
      {"words without quotes",
       "hello world",
       {A, B},
       "the command names no display: \"hello world\""},
      {"no member connected",
       "AAA0001-DISPLAY1 \"id:TV origin:(0,0)\" \"id:PC+X\"",
       {A},
       "none of the displays this preset names is connected: TV, PC, X"},
  };
  // Each case must fail and leave the event list empty: no switcher run, no change, no commit.
  for (const auto& c : cases) {
    FakePlatform platform;
    FakeEnv env(&platform.events);
    platform.outputs = outputs();
    const Status status = executeWindowsPresetCommand(env, platform, c.command, c.connected);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message(), c.message) << c.name;
    EXPECT_THAT(platform.events, ElementsAre()) << c.name;
  }

  // Nothing is on to begin with: switching off is no loss.
  FakePlatform platform;
  FakeEnv env(&platform.events);
  // With only C's output present and C off, no display is on before the command runs.
  platform.outputs = outputsOf({C});
  EXPECT_TRUE(
      executeWindowsPresetCommand(env, platform, "\"id:CCC0003-DISPLAY3 enabled:false\"", {C})
          .ok());
  EXPECT_THAT(platform.events, ElementsAre(change(C, 0, 0, 0, 0, kPlain), kCommit));
}

// The unmatched option collects the names of members with no connected display, while the rest of
// the preset is still carried out.
TEST(ExecuteWindowsPresetCommand, CarriesOutTheRestAndNamesMembersNotConnected) {
  // The TV is named once however often the preset names it, and the mirror
  // shortcut looks its members up only to name those.
  const struct {
    std::string command;
    std::vector<std::string> events;
  } cases[] = {
      {"\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:TV origin:(2560,0)\" \"id:TV enabled:false\"",
       {kExtend, kPause, change(A, 2560, 1440, 0, 0, kPrimary), kCommit}},
      {"\"id:AAA0001-DISPLAY1+TV+TV origin:(0,0)\"", {kClone}},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    FakeEnv env(&platform.events);
    // Only A is connected, so "TV" matches nothing in both commands.
    platform.outputs = outputsOf({A});
    std::vector<std::string> notConnected;
    ExecuteOptions options;
    // The executor writes into notConnected through this pointer. The call still returns ok.
    options.unmatched = &notConnected;
    EXPECT_TRUE(executeWindowsPresetCommand(env, platform, c.command, {A}, options).ok())
        << c.command;
    EXPECT_THAT(notConnected, ElementsAre("TV")) << c.command;
    EXPECT_THAT(platform.events, ElementsAreArray(c.events)) << c.command;
  }
}

// Windows may answer a change with success and not make it; the executor
// reads the displays back and names what differs.
TEST(ExecuteWindowsPresetCommand, NamesEveryChangeThatDidNotTakeEffect) {
  // Each case changes one or more outputs to be ignored and expects the read-back to name what
  // differs.
  const struct {
    const char* name;
    std::string command;
    std::vector<std::size_t> ignoring;  // outputs whose changes the commit leaves undone
    std::string message;
  } cases[] = {
      {"a display that stayed off",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:CCC0003-DISPLAY3 origin:(2560,0)\"",
       {2},
       "display changes did not take effect: \\\\.\\DISPLAY3 stayed off"},
      {"a display that stayed on",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 enabled:false\"",
       {1},
       "display changes did not take effect: \\\\.\\DISPLAY2 stayed on"},
      {"a display that did not move",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(-1920,0)\"",
       {1},
       "display changes did not take effect: \\\\.\\DISPLAY2 is at 2560,0, not -1920,0"},
      {"a primary that was not moved",
       "\"id:BBB0002-DISPLAY2 origin:(0,0)\"",
       {1},
       "display changes did not take effect: \\\\.\\DISPLAY2 is not the primary display"},
      {"a display held to its last change",
       "\"id:CCC0003-DISPLAY3 origin:(0,0)\" \"id:AAA0001-DISPLAY1 origin:(2560,0)\" "
       "\"id:CCC0003-DISPLAY3 origin:(0,0)\" \"id:AAA0001-DISPLAY1 origin:(-2560,0)\"",
       {0},
       "display changes did not take effect: \\\\.\\DISPLAY1 is at 0,0, not -2560,0"},
      {"the refused and the ignored on one line",
       "\"id:AAA0001-DISPLAY1 origin:(0,0)\" \"id:BBB0002-DISPLAY2 origin:(2560,0)\" "
       "\"id:CCC0003-DISPLAY3 origin:(4480,0)\"",
       {2},
       "display changes refused: \\\\.\\DISPLAY2 (result -2); display changes did not take "
       "effect: \\\\.\\DISPLAY3 stayed off"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    FakeEnv env(&platform.events);
    platform.outputs = outputs();
    // An ignored output answers its change with success, but the commit leaves it as it was.
    for (std::size_t i : c.ignoring) platform.outputs[i].ignore = true;
    // B's output is refused only in the case whose expected message mentions a refusal.
    if (c.message.find("refused") != std::string::npos) platform.outputs[1].refuse = -2;
    // In "a display held to its last change", A is changed to (2560,0) and then to (-2560,0). Only
    // the last origin is checked, so with output 0 ignored the read-back reports 0,0, not -2560,0.
    const Status status = executeWindowsPresetCommand(env, platform, c.command, {A, B, C});
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message(), c.message) << c.name;
    // Every call was made and answered as if the change had been taken.
    EXPECT_EQ(platform.events.back(), kCommit) << c.name;
  }
}

// Windows moves the whole desktop so that the primary display sits at (0,0).
class DesktopMovingPlatform : public FakePlatform {
 public:
  // After the base class handles the call, a commit (device and mode both null) shifts every
  // output with a current mode. Each is moved by the primary's origin, so the primary ends at
  // (0,0).
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    const LONG result = FakePlatform::ChangeDisplaySettingsExW(device, mode, flags);
    // Calls for a single device pass through unchanged.
    if (device != nullptr || mode != nullptr) return result;
    for (const FakeOutput& primary : outputs) {
      if (!(primary.stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) || !primary.current) continue;
      const FakeMode origin = *primary.current;
      for (FakeOutput& o : outputs) {
        if (!o.current) continue;
        o.current->x -= origin.x;
        o.current->y -= origin.y;
      }
      // Only the first primary with a current mode sets the shift.
      break;
    }
    return result;
  }
};

TEST(ExecuteWindowsPresetCommand, AcceptsADesktopMovedAsAWhole) {
  DesktopMovingPlatform platform;
  FakeEnv env(&platform.events);
  platform.outputs = outputs();
  // B becomes primary at (0,100); Windows puts it at (0,0) and A 100 higher.
  const Status status = executeWindowsPresetCommand(
      env, platform,
      "\"id:BBB0002-DISPLAY2 origin:(0,100)\" \"id:AAA0001-DISPLAY1 origin:(-2560,0)\"", {A, B, C});
  EXPECT_TRUE(status.ok()) << status.message();
  ASSERT_TRUE(platform.outputs[0].current);
  // B was asked for (0,100) as primary, so the commit shifts every output up by 100. A, asked for
  // y 0, is read back at y -100, and the executor accepts this.
  EXPECT_EQ(platform.outputs[0].current->y, -100);
}

// A console Ctrl+C waits for the pending changes: they are pending from the
// first change call until the commit call has returned.
class PendingWatchPlatform : public FakePlatform {
 public:
  // One entry per change call, commit included, holding changesPending() as it was at entry.
  std::vector<bool> pendingAtCall;

  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    pendingAtCall.push_back(changesPending());
    return FakePlatform::ChangeDisplaySettingsExW(device, mode, flags);
  }
};

TEST(ExecuteWindowsPresetCommand, ChangesArePendingUntilTheCommitHasRun) {
  PendingWatchPlatform platform;
  platform.outputs = outputs();
  // This env is given no event list, because only the pending flags are checked here.
  FakeEnv env;
  EXPECT_FALSE(changesPending());
  EXPECT_TRUE(executeWindowsPresetCommand(
                  env, platform,
                  "\"id:" + A.ID + " origin:(0,0)\" \"id:" + B.ID + " enabled:false\"", {A, B, C})
                  .ok());
  // The flag is already set at A's change and is still set while the commit runs. It is cleared
  // only after the call returns.
  EXPECT_EQ(platform.pendingAtCall, (std::vector<bool>{true, true, true}));  // A, B, commit
  EXPECT_FALSE(changesPending());
  waitUntilNoChangesPending();  // returns at once

  // A waiter on another task goes on once the holder is done.
  auto holder = std::make_unique<PendingChanges>();
  std::thread waiter([] { waitUntilNoChangesPending(); });
  EXPECT_TRUE(changesPending());
  holder.reset();
  waiter.join();
  EXPECT_FALSE(changesPending());
}

}  // namespace
}  // namespace tessaview
