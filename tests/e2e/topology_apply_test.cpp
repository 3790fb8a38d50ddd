// Presets applied on the topology form of the simulated displays, the
// Windows model with its rules, through the command line and the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/serve_mode.h"
#include "tests/e2e/topology_desk.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::readFile;
using testing::RunResult;
using testing::TempDir;
using testing::topologyDesk;
using testing::topologySummary;
using testing::writeFile;

// Summary of topologyDesk as given; refusals and an unkept revert must leave the display file
// summarised exactly like this.
const char kUntouched[] = "1 0@0,0 2560x1600@60; 2 1@2560,0 2560x1440@144; 3 off";

// Command-line tests: each apply rewrites the display state and empties the calls log in dir_, so
// every case starts from the same desk and calls() shows only that run.
class TopologyApplyTest : public ::testing::Test {
 protected:
  // Applies `command` as a preset through the command line, on `state`.
  RunResult apply(const std::string& command, const json& state = topologyDesk()) {
    // Writing the state afresh lets a case's change never leak into the next case.
    writeFile(dir_.file("displays.json"), state.dump());
    // Truncating instead of deleting leaves an empty log, so a run that calls nothing reads back
    // as "".
    writeFile(dir_.file("calls.log"), "");
    // Both environment variables point at dir_, so the run reads and rewrites this display file
    // and appends its calls to this log.
    return testing::applyAsPreset(dir_, command,
                                  {{"TESSAVIEW_DISPLAYS", dir_.file("displays.json")},
                                   {"TESSAVIEW_DISPLAYS_LOG", dir_.file("calls.log")}});
  }

  // Compares the display file the run left behind through topologySummary, so the expected strings
  // share kUntouched's form.
  std::string displays() const {
    return topologySummary(json::parse(readFile(dir_.file("displays.json"))));
  }
  // Yields "" when there is no log, so the Not(HasSubstr) checks still pass then.
  std::string calls() const {
    return testing::fileExists(dir_.file("calls.log")) ? readFile(dir_.file("calls.log")) : "";
  }

  TempDir dir_;
};

// Each command must exit 0, report "Applied: Arrange", leave the expected summary and make no
// "change" call. Plain placements, @win: shortcuts and @dynamic:extend_all are all covered.
TEST_F(TopologyApplyTest, CarriesOutWhatTheCommandSays) {
  const struct {
    const char* name;
    std::string command;
    std::string displays;
  } cases[] = {
      {"the TV alone, from off",
       "\"id:SAM0F9E-DISPLAY3 origin:(0,0)\" \"id:SIM0001-DISPLAY1 enabled:false\" "
       "\"id:DEL41A8-DISPLAY2 enabled:false\"",
       "1 off; 2 off; 3 2@0,0 3840x2160@60"},
      {"a mirrored pair beside a third",
       "\"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080 hz:60 origin:(0,0)\" "
       "\"id:SAM0F9E-DISPLAY3 res:3840x2160 hz:60 origin:(1920,0)\"",
       "1 0@0,0 1920x1080@60; 2 0@0,0 1920x1080@60; 3 2@1920,0 3840x2160@60"},
      {"res: keeps the rate where offered", "\"id:DEL41A8-DISPLAY2 res:1920x1080 origin:(2560,0)\"",
       "1 0@0,0 2560x1600@60; 2 1@2560,0 1920x1080@60; 3 off"},
      {"hz:", "\"id:DEL41A8-DISPLAY2 hz:60 origin:(2560,0)\"",
       "1 0@0,0 2560x1600@60; 2 1@2560,0 2560x1440@60; 3 off"},
      {"degree:90 turns the surface", "\"id:DEL41A8-DISPLAY2 degree:90 origin:(2560,0)\"",
       "1 0@0,0 2560x1600@60; 2 1@2560,0 1440x2560@144 turned 90; 3 off"},
      {"the primary is the display at the origin",
       "\"id:DEL41A8-DISPLAY2 origin:(0,0)\" \"id:SIM0001-DISPLAY1 origin:(-2560,0)\"",
       "1 0@-2560,0 2560x1600@60; 2 1@0,0 2560x1440@144; 3 off"},
      {"clone", "@win:clone", "1 0@0,0 1920x1080@60; 2 0@0,0 1920x1080@60; 3 0@0,0 1920x1080@60"},
      {"extend", "@dynamic:extend_all",
       "1 0@0,0 2560x1600@60; 2 1@2560,0 2560x1440@144; 3 2@5120,0 3840x2160@60"},
      {"internal", "@win:internal", "1 0@0,0 2560x1600@60; 2 off; 3 off"},
      {"external", "@win:external", "1 off; 2 1@0,0 2560x1440@144; 3 2@2560,0 3840x2160@60"},
  };
  // All cases share the fixture, so apply() resetting the state and log is what keeps them
  // independent.
  for (const auto& c : cases) {
    const RunResult run = apply(c.command);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "Applied: Arrange\n") << c.name;
    EXPECT_EQ(displays(), c.displays) << c.name;
    // No GDI change was needed.
    EXPECT_THAT(calls(), Not(HasSubstr("\"call\":\"change\""))) << c.name;
  }
}

// Every refusal must exit 3, print nothing on stdout, explain itself on stderr and leave the
// display file at kUntouched.
TEST_F(TopologyApplyTest, RefusesAndChangesNothing) {
  json refusing = topologyDesk();
  // Only the third target, the TV, carries refuseConfig 87; the first case expects that value in
  // the reported error, followed by the arrangement that was tried.
  refusing["targets"][2]["refuseConfig"] = 87;
  const struct {
    const char* name;
    std::string command;
    json state;
    std::string error;
  } cases[] = {
      {"Windows refuses the TV",
       "\"id:SAM0F9E-DISPLAY3 origin:(0,0)\" \"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 "
       "enabled:false\"",
       refusing,
       "Windows refused the arrangement (error 87, the parameter is incorrect): Internal Display "
       "off; Desk Monitor off; Living Room TV at 0,0 3840x2160@60"},
      {"a mode not offered", "\"id:DEL41A8-DISPLAY2 res:1280x1024 origin:(2560,0)\"",
       topologyDesk(), "Desk Monitor does not offer 1280x1024"},
      // A member no display answers to takes no other display in its place.
      {"a typo'd ID", "\"id:NOPE origin:(-2560,0)\"", topologyDesk(),
       "none of the displays this preset names is connected: NOPE"},
      {"a preset of another desk",
       "displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" "
       "\"id:VELMO-PC-SCREEN res:1920x1080 origin:(2560,0)\" \"id:VELMO-KVM-TV enabled:false\"",
       topologyDesk(),
       "none of the displays this preset names is connected: VELMO-DESK-MONITOR, VELMO-PC-SCREEN, "
       "VELMO-KVM-TV"},
      {"no member connected",
       "SIM0001-DISPLAY1 DEL41A8-DISPLAY2 SAM0F9E-DISPLAY3 \"id:XYZ0001-DISPLAY4 origin:(0,0)\"",
       topologyDesk(), "none of the displays this preset names is connected: XYZ0001-DISPLAY4"},
      {"no segment", "hello world", topologyDesk(),
       "the command names no display: \"hello world\""},
  };
  // Checking displays() against kUntouched after each failure shows that no partial arrangement
  // was written before the refusal.
  for (const auto& c : cases) {
    const RunResult run = apply(c.command, c.state);
    EXPECT_EQ(run.exitCode, 3) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, "Could not apply Arrange: " + c.error + "\n") << c.name;
    EXPECT_EQ(displays(), kUntouched) << c.name;
  }
}

// One unknown member among connected ones does not fail the apply: the others are placed and the
// unknown ID is listed in the success line.
TEST_F(TopologyApplyTest, NamesMembersNotConnected) {
  const RunResult run = apply(
      "\"id:SIM0001-DISPLAY1 origin:(0,0)\" \"id:DEL41A8-DISPLAY2 origin:(2560,0)\" "
      "\"id:SAM0F9E-DISPLAY3 origin:(5120,0)\" \"id:XYZ0001-DISPLAY4 origin:(8960,0)\"");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Applied: Arrange (not connected: XYZ0001-DISPLAY4)\n");
  // The three connected displays land at 0, 2560 and 5120 as commanded.
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 1@2560,0 2560x1440@144; 3 2@5120,0 3840x2160@60");
}

// A monitor seen once and unplugged since is named as the record knows it.
TEST_F(TopologyApplyTest, NamesAnUnpluggedMonitorAsTheRecordKnowsIt) {
  // This first run sees the TV connected. Afterwards, with the TV marked disconnected, it is named
  // Living Room TV, while GONE-DISPLAY9, never seen, is named by its ID.
  ASSERT_EQ(apply("\"id:SIM0001-DISPLAY1 origin:(0,0)\"").exitCode, 0);
  json unplugged = topologyDesk();
  unplugged["targets"][2]["connected"] = false;
  RunResult run = apply(
      "\"id:SIM0001-DISPLAY1 origin:(0,0)\" \"id:SAM0F9E-DISPLAY3 origin:(2560,0)\" "
      "\"id:GONE-DISPLAY9 origin:(-1920,0)\"",
      unplugged);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Applied: Arrange (not connected: Living Room TV, GONE-DISPLAY9)\n");
  // When the disconnected TV is the only member named, nothing is left to place, so the apply is
  // refused with exit 3.
  run = apply("\"id:SAM0F9E-DISPLAY3 origin:(0,0)\"", unplugged);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err,
            "Could not apply Arrange: none of the displays this preset names is connected: Living "
            "Room TV\n");
}

// With setDisplayConfig set to "stub", a plain move still succeeds and the log shows setconfig and
// commit calls. A mirrored pair through the stub is refused, because the result is checked against
// the displays.
TEST_F(TopologyApplyTest, TheStubIsRetriedThroughGdiAndAMissingInterfaceIsGdiAsBefore) {
  json stub = topologyDesk();
  stub["setDisplayConfig"] = "stub";
  RunResult run = apply("\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\"", stub);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 1@-2560,0 2560x1440@144; 3 off");
  EXPECT_THAT(calls(), HasSubstr("\"call\":\"setconfig\""));
  EXPECT_THAT(calls(), HasSubstr("\"call\":\"commit\""));

  // Same stub desk, but this command needs the pair to share a source; success must be confirmed
  // by the displays, and here it is not.
  run = apply("\"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)\"", stub);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err,
            "Could not apply Arrange: Windows answered success but the displays did not change\n");

  // Without the interface, the GDI path as before: the command is carried
  // out against the displays GDI lists, which the TV that is off is not.
  json missing = topologyDesk();
  // With the interface "missing", the same move succeeds and no setconfig call is logged at all.
  missing["setDisplayConfig"] = "missing";
  run = apply("\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\"", missing);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 1@-2560,0 2560x1440@144; 3 off");
  EXPECT_THAT(calls(), Not(HasSubstr("setconfig")));
}

// The service: the same engine behind apply, plan, capture and revert.
class TopologyServiceTest : public ServeModeTest {
 protected:
  // Reads the display file through ServeModeTest's displaysPath, so the summaries match the
  // command-line tests' form.
  std::string displays() { return topologySummary(json::parse(readFile(displaysPath()))); }
};

TEST_F(TopologyServiceTest, AppliesAndNamesMembersNotConnected) {
  writeDisplays(topologyDesk().dump());
  start();
  const json body = {{"command",
                      "\"id:SAM0F9E-DISPLAY3 origin:(0,0)\" \"id:SIM0001-DISPLAY1 enabled:false\" "
                      "\"id:DEL41A8-DISPLAY2 enabled:false\" \"id:XYZ0001-DISPLAY4 "
                      "origin:(3840,0)\""}};
  // The service reports unknown members as a notConnected array beside ok, where the command line
  // puts them in its success line.
  EXPECT_EQ(postBody("/api/apply", body.dump()),
            "{\"notConnected\":[\"XYZ0001-DISPLAY4\"],\"ok\":true}\n");
  EXPECT_EQ(displays(), "1 off; 2 off; 3 2@0,0 3840x2160@60");
}

// A plan on a refusing desk reports the refusal and the intended result but leaves the display
// file byte for byte as it was.
TEST_F(TopologyServiceTest, PlanValidatesAndChangesNothing) {
  json refusing = topologyDesk();
  refusing["targets"][2]["refuseConfig"] = 87;
  writeDisplays(refusing.dump());
  start();
  const std::string before = readFile(displaysPath());
  const json plan = json::parse(
      postBody("/api/plan", json{{"command",
                                  "SIM0001-DISPLAY1 DEL41A8-DISPLAY2 \"id:SAM0F9E-DISPLAY3 "
                                  "origin:(5120,0)\" \"id:X\""}}
                                .dump()));
  // The plan reports its extendFirst, notConnected and errors fields; "X" matches no connected
  // display and is listed, not treated as an error.
  EXPECT_EQ(plan["plan"]["extendFirst"], false);
  EXPECT_EQ(plan["plan"]["notConnected"], json::array({"X"}));
  EXPECT_EQ(plan["plan"]["errors"],
            json::array({"Windows refused the arrangement (error 87, the parameter is incorrect): "
                         "Internal Display at 0,0 2560x1600@60; Desk Monitor at 2560,0 "
                         "2560x1440@144; Living Room TV at 5120,0 3840x2160@60"}));
  // Index 2 of the result is the TV, third in the state file, planned at x 5120 and 3840x2160.
  const json& tv = plan["plan"]["result"][2];
  EXPECT_EQ(tv["id"], "SAM0F9E-DISPLAY3");
  EXPECT_EQ(tv["enabled"], true);
  EXPECT_EQ(tv["originX"], 5120);
  EXPECT_EQ(tv["resolution"], "3840x2160");
  EXPECT_EQ(readFile(displaysPath()), before);
  // The log must show a call with flags 96 and none with flags 672, so the plan's calls differ
  // from an apply's.
  EXPECT_THAT(readFile(logPath()), HasSubstr("\"flags\":96"));
  EXPECT_THAT(readFile(logPath()), Not(HasSubstr("\"flags\":672")));
}

// Targets 0 and 1 share source 0 at 0,0 in 1920x1080, and target 2 sits on source 2 at x 1920. The
// captured command must bring back both the mirror and the third display.
TEST_F(TopologyServiceTest, CaptureBringsAMirroredPairBesideAThirdBack) {
  json mirrored = topologyDesk();
  mirrored["targets"][0]["path"] = {{"source", 0},   {"x", 0},         {"y", 0},
                                    {"width", 1920}, {"height", 1080}, {"hz", 60}};
  mirrored["targets"][1]["path"] = {{"source", 0},   {"x", 0},         {"y", 0},
                                    {"width", 1920}, {"height", 1080}, {"hz", 60}};
  mirrored["targets"][1]["lastSource"] = 0;
  mirrored["targets"][2]["path"] = {{"source", 2},   {"x", 1920},      {"y", 0},
                                    {"width", 3840}, {"height", 2160}, {"hz", 60}};
  writeDisplays(mirrored.dump());
  start();
  // Snapshot of the mirrored desk; both the captured command and the unkept revert must return to
  // exactly this summary.
  const std::string arrangement = displays();
  const json captured = json::parse(getBody("/api/capture"));
  ASSERT_EQ(captured["ok"], true) << captured.dump();

  // Elsewhere, then back with the captured command, and back again through
  // a revert that the user does not keep.
  EXPECT_EQ(postBody("/api/apply", R"({"command":"@win:extend"})"), "{\"ok\":true}\n");
  EXPECT_NE(displays(), arrangement);
  EXPECT_EQ(postBody("/api/apply", json{{"command", captured["command"]}}.dump()),
            "{\"ok\":true}\n")
      << captured["command"];
  EXPECT_EQ(displays(), arrangement) << captured["command"];

  // revertAfter opens a keep question; answering keep false must undo the change to the pre-change
  // arrangement, not to some default.
  EXPECT_EQ(postBody("/api/apply", R"({"command":"@win:internal","revertAfter":60})"),
            "{\"ok\":true}\n");
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 off; 3 off");
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(displays(), arrangement);
}

// Turning by 90 degrees swaps the reported size, 2560x1440 becoming 1440x2560 at the same 144 Hz;
// the unkept revert must restore kUntouched, including the rotation.
TEST_F(TopologyServiceTest, ARevertUnturnsADisplayTheChangeTurned) {
  writeDisplays(topologyDesk().dump());
  start();
  EXPECT_EQ(
      postBody("/api/apply", R"({"command":"\"id:DEL41A8-DISPLAY2 degree:90 origin:(2560,0)\"",)"
                             R"("revertAfter":60})"),
      "{\"ok\":true}\n");
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 1@2560,0 1440x2560@144 turned 90; 3 off");
  EXPECT_EQ(postBody("/api/keep", R"({"keep":false})"), "{\"ok\":true}\n");
  EXPECT_EQ(displays(), kUntouched);
}

// Spaces made when the desk monitor was on DISPLAY5: it is found by its
// hardware code; a space with a monitor not connected is not here.
TEST_F(TopologyServiceTest, TheStateNamesTheSpaceThatIsHereNow) {
  // Three folders: office names an ID not on this desk, laptop names the panel alone, and desk
  // names the panel, DISPLAY5 and an ignored ID.
  const json root = {
      {"version", 3},
      {"folders",
       {{{"id", "office"}, {"name", "Office"}, {"monitors", {{{"id", "XYZ0001-DISPLAY1"}}}}},
        {{"id", "laptop"}, {"name", "Laptop"}, {"monitors", {{{"id", "SIM0001-DISPLAY1"}}}}},
        {{"id", "desk"},
         {"name", "Desk"},
         {"monitors",
          {{{"id", "SIM0001-DISPLAY1"}},
           {{"id", "DEL41A8-DISPLAY5"}},
           {{"id", "XYZ0001-DISPLAY9"}, {"ignoredInSpace", true}}}}}}}};
  writeFile(configPath(), root.dump());
  writeDisplays(topologyDesk().dump());
  start();
  const std::string state = getBody("/api/state");
  // The substring check pins hereNow's place in the answer, right before platform and root, as
  // well as its value.
  EXPECT_THAT(state, HasSubstr("}],\"hereNow\":\"desk\",\"platform\":\"windows\",\"root\":"));

  // The desk monitor unplugged: the laptop alone is here.
  json unplugged = topologyDesk();
  // Removing the second target leaves the panel and TV, so only laptop's members are all present.
  unplugged["targets"].erase(1);
  writeDisplays(unplugged.dump());
  EXPECT_EQ(json::parse(getBody("/api/state"))["hereNow"], "laptop");

  // The office's signature: the laptop panel and the TV, nothing else.
  json signed_ = root;
  // Adding signatureUUIDs to office makes it the answer with the panel and TV connected.
  signed_["folders"][0]["signatureUUIDs"] = {
      "\\\\?\\DISPLAY#SIM0001#5&1f2e3d40&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
      "\\\\?\\DISPLAY#SAM0F9E#5&1f2e3d40&0&UID4355#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"};
  writeFile(configPath(), signed_.dump());
  EXPECT_EQ(json::parse(getBody("/api/state"))["hereNow"], "office");

  // No space here: the member is left out.
  json noPanel = topologyDesk();
  // Without the panel, no folder is here, and the hereNow key is left out of the answer entirely.
  noPanel["targets"].erase(0);
  writeDisplays(noPanel.dump());
  EXPECT_THAT(getBody("/api/state"), Not(HasSubstr("hereNow")));
}

// A presets file that could not be read is told in the state answer for as
// long as the program runs, between "platform" and "root".
TEST_F(TopologyServiceTest, TheStateTellsOfAPresetsFileSetAside) {
  // A presets file that is not JSON is what the answer must report as set aside.
  writeFile(configPath(), "not json");
  writeDisplays(topologyDesk().dump());
  start();
  const std::string state = getBody("/api/state");
  EXPECT_THAT(state, HasSubstr("\"platform\":\"windows\",\"presetsSetAside\":\"the presets file "
                               "could not be read ("));
  EXPECT_THAT(state, HasSubstr(" and a new one was started\",\"root\":"));
  EXPECT_EQ(postBody("/api/apply", R"({"command":"@win:extend"})"), "{\"ok\":true}\n");
  // The notice is still present after an apply, so later activity does not clear it.
  EXPECT_THAT(getBody("/api/state"), HasSubstr("\"presetsSetAside\":"));
}

}  // namespace
}  // namespace tessaview
