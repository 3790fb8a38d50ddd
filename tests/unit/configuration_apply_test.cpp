// The executor where the display-configuration interface answers: the exact
// SetDisplayConfig calls a command makes on the topology desk (a laptop panel
// at (0,0), a desk monitor to its right, a TV that is connected but off).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/display/executor.h"
#include "src/sim/simulated_topology.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"
#include "tests/support/topology_desk_file.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeEnv;
using testing::FakePlatform;
using ::testing::IsEmpty;
using testing::SetConfigCall;

std::string hex(UINT32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// One path as "source>target at x,y WxH turn R, target WxH@hz" (the
// supplied target mode) or "target none @N/D" (none, the rate in the path).
std::string describePath(const SetConfigCall& call, const DISPLAYCONFIG_PATH_INFO& path) {
  std::string text = std::to_string(path.sourceInfo.id) + ">" + std::to_string(path.targetInfo.id);
  const UINT32 sourceMode = path.sourceInfo.modeInfoIdx;
  if (sourceMode < call.modes.size()) {
    const DISPLAYCONFIG_SOURCE_MODE& s = call.modes[sourceMode].sourceMode;
    text += " at " + std::to_string(s.position.x) + "," + std::to_string(s.position.y) + " " +
            std::to_string(s.width) + "x" + std::to_string(s.height);
  }
  text += " turn " + std::to_string(static_cast<UINT32>(path.targetInfo.rotation));
  const UINT32 targetMode = path.targetInfo.modeInfoIdx;
  if (targetMode == DISPLAYCONFIG_PATH_MODE_IDX_INVALID) {
    text += ", target none @" + std::to_string(path.targetInfo.refreshRate.Numerator) + "/" +
            std::to_string(path.targetInfo.refreshRate.Denominator);
  } else if (targetMode < call.modes.size()) {
    const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& v =
        call.modes[targetMode].targetMode.targetVideoSignalInfo;
    text += ", target " + std::to_string(v.activeSize.cx) + "x" + std::to_string(v.activeSize.cy) +
            "@" + std::to_string(v.vSyncFreq.Numerator / v.vSyncFreq.Denominator);
  }
  return text;
}

std::vector<std::string> describeCalls(const std::vector<SetConfigCall>& calls) {
  std::vector<std::string> lines;
  for (const SetConfigCall& call : calls) {
    std::string line = hex(call.flags);
    for (const DISPLAYCONFIG_PATH_INFO& path : call.paths) line += " | " + describePath(call, path);
    lines.push_back(line + " -> " + std::to_string(call.result));
  }
  return lines;
}

const char kValidate[] = "0x60";  // SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG
const char kApply[] =
    "0x2A0";  // SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE
const char kLaptopAsIs[] = "0>1 at 0,0 2560x1600 turn 1, target 2560x1600@60";
const char kDeskAsIs[] = "1>2 at 2560,0 2560x1440 turn 1, target 2560x1440@144";

// The same paths validated and then applied.
std::vector<std::string> validatedAndApplied(const std::string& paths) {
  return {std::string(kValidate) + paths + " -> 0", std::string(kApply) + paths + " -> 0"};
}

struct Outcome {
  Status status;
  std::vector<std::string> calls;
  std::vector<std::string> notConnected;
  std::vector<std::string> events;  // GDI calls and program runs
};

Outcome run(const std::string& command, SimulatedTopology desk = testing::topologyDeskFile()) {
  FakePlatform platform;
  platform.topology = std::move(desk);
  FakeEnv env(&platform.events);
  Outcome result;
  ExecuteOptions options;
  options.unmatched = &result.notConnected;
  result.status = executeWindowsPresetCommand(env, platform, command, {}, options);
  result.calls = describeCalls(platform.setConfigs);
  for (const std::string& event : platform.events) {
    // The waits for the displays to settle are not what the command does.
    if (event.rfind("setconfig", 0) != 0 && event.rfind("sleep ", 0) != 0) {
      result.events.push_back(event);
    }
  }
  return result;
}

TEST(ApplyThroughConfiguration, HandsTheWholeArrangementToOneSetDisplayConfig) {
  const struct {
    const char* name;
    std::string command;
    std::string paths;
  } cases[] = {
      // Switched on from off: its preferred mode as the device information gave it.
      {"the TV alone",
       "\"id:SAM0F9E-DISPLAY3 origin:(0,0)\" \"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 "
       "enabled:false\"",
       " | 2>3 at 0,0 3840x2160 turn 1, target 3840x2160@60"},
      // Displays not named stay exactly as they are, running modes included.
      {"the TV beside the others", "\"id:SAM0F9E-DISPLAY3 origin:(5120,0)\"",
       std::string(" | ") + kLaptopAsIs + " | " + kDeskAsIs +
           " | 2>3 at 5120,0 3840x2160 turn 1, target 3840x2160@60"},
      // A mode neither running nor preferred: none supplied, the rate in the path.
      {"a resolution", "\"id:DEL41A8-DISPLAY2 res:1920x1080 origin:(2560,0)\"",
       std::string(" | ") + kLaptopAsIs + " | 1>2 at 2560,0 1920x1080 turn 1, target none @60/1"},
      {"a rate", "\"id:DEL41A8-DISPLAY2 hz:60 origin:(2560,0)\"",
       std::string(" | ") + kLaptopAsIs + " | 1>2 at 2560,0 2560x1440 turn 1, target none @60/1"},
      {"turned", "\"id:DEL41A8-DISPLAY2 degree:90 origin:(2560,0)\"",
       std::string(" | ") + kLaptopAsIs +
           " | 1>2 at 2560,0 1440x2560 turn 2, target 2560x1440@144"},
      // A mirrored pair shares one source and one source mode.
      {"a mirrored pair beside a third",
       "\"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)\" "
       "\"id:SAM0F9E-DISPLAY3 origin:(1920,0)\"",
       " | 0>1 at 0,0 1920x1080 turn 1, target none @60/1 | 0>2 at 0,0 1920x1080 turn 1, target "
       "none @60/1 | 2>3 at 1920,0 3840x2160 turn 1, target 3840x2160@60"},
      // The display at (0,0) is the primary; none there: the desktop shifts.
      {"the primary by place", "\"id:DEL41A8-DISPLAY2 origin:(-2560,-100)\"",
       std::string(" | ") + kLaptopAsIs +
           " | 1>2 at -2560,-100 2560x1440 turn 1, target 2560x1440@144"},
      {"a shift", "\"id:SIM0001-DISPLAY1 enabled:false\" \"id:DEL41A8-DISPLAY2 origin:(100,0)\"",
       " | 1>2 at 0,0 2560x1440 turn 1, target 2560x1440@144"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_TRUE(r.status.ok()) << c.name << ": " << r.status.message();
    EXPECT_THAT(r.calls, ElementsAreArray(validatedAndApplied(c.paths))) << c.name;
    EXPECT_THAT(r.events, IsEmpty()) << c.name;
  }
}

TEST(ApplyThroughConfiguration, SwitchesThroughTheTopologies) {
  const struct {
    const char* command;
    const char* flags;
  } cases[] = {
      {"@win:clone", "0x82"},        {"@dynamic:mirror_all", "0x82"},
      {"@win:extend", "0x84"},       {"@dynamic:extend_all", "0x84"},
      {"@win:internal", "0x81"},     {"@dynamic:laptop_only", "0x81"},
      {"  @win:external\n", "0x88"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_TRUE(r.status.ok()) << c.command << ": " << r.status.message();
    EXPECT_THAT(r.calls, ElementsAre(std::string(c.flags) + " -> 0")) << c.command;
    // No DisplaySwitch.exe, no pause.
    EXPECT_THAT(r.events, IsEmpty()) << c.command;
  }
}

TEST(ApplyThroughConfiguration, RefusesWithEveryReasonBeforeAnyCall) {
  const struct {
    std::string command;
    std::string message;
  } cases[] = {
      {"\"id:DEL41A8-DISPLAY2 res:1280x1024 origin:(1920,0)\"",
       "Desk Monitor does not offer 1280x1024; Desk Monitor at 1920,0 would overlap Internal "
       "Display"},
      {"\"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 enabled:false\"",
       "the command would leave no display on"},
      {"\"id:SAM0F9E-DISPLAY3 origin:(40000,0)\"",
       "origin 40000,0 lies outside the desktop's -32768..32767"},
      {"hello world", "the command names no display: \"hello world\""},
      {"SIM0001-DISPLAY1 DEL41A8-DISPLAY2 SAM0F9E-DISPLAY3 \"id:XYZ0001-DISPLAY4\"",
       "none of the displays this preset names is connected: XYZ0001-DISPLAY4"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_EQ(r.status.message(), c.message) << c.command;
    EXPECT_THAT(r.calls, IsEmpty()) << c.command;
    EXPECT_THAT(r.events, IsEmpty()) << c.command;
  }
}

TEST(ApplyThroughConfiguration, ARefusalChangesNothingAndSaysWhatWasAsked) {
  SimulatedTopology desk = testing::topologyDeskFile();
  desk.targets[2].refuseConfig = ERROR_INVALID_PARAMETER;
  const Outcome r = run(
      "\"id:SAM0F9E-DISPLAY3 origin:(0,0)\" \"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 enabled:false\"",
      desk);
  EXPECT_EQ(r.status.message(),
            "Windows refused the arrangement (error 87, the parameter is incorrect): Internal "
            "Display off; Desk Monitor off; Living Room TV at 0,0 3840x2160@60");
  // Only the validation was asked.
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].substr(0, 4), kValidate);
}

TEST(ApplyThroughConfiguration, NamesMembersNotConnectedAndCarriesOutTheRest) {
  const Outcome r =
      run("\"id:SIM0001-DISPLAY1 origin:(0,0)\" \"id:DEL41A8-DISPLAY2 origin:(2560,0)\" "
          "\"id:SAM0F9E-DISPLAY3 origin:(5120,0)\" \"id:XYZ0001-DISPLAY4 origin:(8960,0)\"");
  EXPECT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_THAT(r.notConnected, ElementsAre("XYZ0001-DISPLAY4"));
  EXPECT_EQ(r.calls.size(), 2u);
}

// A locked screen denies SetDisplayConfig, a remote session every
// display-configuration call: nothing falls back to GDI or DisplaySwitch.exe.
TEST(ApplyThroughConfiguration, ASessionThatMayNotChangeTheDisplaysChangesNothing) {
  for (const char* command :
       {"\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\"",
        "\"id:SIM0001-DISPLAY1 origin:(0,0)\" \"id:SAM0F9E-DISPLAY3 origin:(-3840,0)\"",
        "\"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 origin:(0,0)\"", "@win:extend"}) {
    SimulatedTopology locked = testing::topologyDeskFile();
    for (TopologyTarget& target : locked.targets) target.refuseConfig = kSessionCannotChange;
    Outcome r = run(command, locked);
    EXPECT_EQ(r.status.message(), kSessionCannotChangeText) << command;
    EXPECT_THAT(r.events, IsEmpty()) << command;

    FakePlatform remote;
    remote.topology = testing::topologyDeskFile();
    remote.displayConfigResult = kSessionCannotChange;
    FakeEnv env(&remote.events);
    const Status status = executeWindowsPresetCommand(env, remote, command, {}, {});
    EXPECT_EQ(status.message(), kSessionCannotChangeText) << command;
    EXPECT_THAT(remote.events, IsEmpty()) << command;
  }
}

// Wine 8's SetDisplayConfig answers success and does nothing: GDI is tried
// once where it can express the arrangement, and the check tells the rest.
TEST(ApplyThroughConfiguration, TriesGdiOnceWhenTheInterfaceChangedNothing) {
  SimulatedTopology stub = testing::topologyDeskFile();
  stub.setDisplayConfig = SetDisplayConfigSupport::kStub;
  Outcome r = run("\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\"", stub);
  EXPECT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_THAT(r.events,
              ElementsAre(::testing::StartsWith("change \\\\.\\DISPLAY1 fields=0x5800A0 "),
                          ::testing::StartsWith("change \\\\.\\DISPLAY2 fields=0x5800A0 "),
                          "commit result=0"));

  // GDI cannot mirror.
  r = run("\"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)\"", stub);
  EXPECT_EQ(r.status.message(), "Windows answered success but the displays did not change");
  EXPECT_THAT(r.events, IsEmpty());

  // A topology is not retried.
  r = run("@win:clone", stub);
  EXPECT_EQ(r.status.message(), "Windows answered success but the displays did not change");
}

TEST(ApplyThroughConfiguration, ChecksEveryDisplayAfterwards) {
  // A monitor that ignores changes makes the whole call change nothing.
  SimulatedTopology desk = testing::topologyDeskFile();
  desk.targets[2].ignore = true;
  Outcome r = run("\"id:SAM0F9E-DISPLAY3 origin:(5120,0)\"", desk);
  EXPECT_EQ(r.status.message(), "Windows answered success but the displays did not change");

  // GDI, tried after the stub, switches on whichever monitor last had the
  // source: the desk monitor comes on in place of the TV.
  desk = testing::topologyDeskFile();
  desk.setDisplayConfig = SetDisplayConfigSupport::kStub;
  desk.targets[1].path.reset();
  desk.targets[1].lastSource = 2;
  desk.targets[2].lastSource = 1;
  r = run("\"id:SAM0F9E-DISPLAY3 res:1920x1080 origin:(2560,0)\"", desk);
  EXPECT_EQ(r.status.message(),
            "the displays did not end up as asked: Desk Monitor is on, Living Room TV is off");
}

}  // namespace
}  // namespace tessaview
