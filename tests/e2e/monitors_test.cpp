// Monitors recognised wherever they are plugged, through the record of the
// monitors seen, on the topology form: the command line and the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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
using ::testing::MatchesRegex;
using testing::readFile;
using testing::RunResult;
using testing::TempDir;
using testing::topologyDesk;
using testing::topologySummary;
using testing::writeFile;

json path(int source, int x, int width, int height, int hz) {
  return {{"source", source}, {"x", x}, {"y", 0}, {"width", width}, {"height", height}, {"hz", hz}};
}

const json kLaptop = {{"id", 1},
                      {"edid", "SIM0001"},
                      {"monitorString", "Internal Display"},
                      {"technology", 2147483648u},
                      {"modes", {"2560x1600@60", "1920x1200@60", "1920x1080@60"}},
                      {"path", path(0, 0, 2560, 1600, 60)}};

json deskMonitor(const json& where) {
  return {{"id", 2},
          {"edid", "DEL41A8"},
          {"name", "Desk Monitor"},
          {"technology", 10},
          {"modes", {"2560x1440@144", "2560x1440@60", "1920x1080@60"}},
          {"path", where}};
}

// The same model as the desk monitor, on another connector.
json twinMonitor(const json& where) {
  return {
      {"id", 4},          {"edid", "DEL41A8"},         {"connector", 1}, {"name", "Second Monitor"},
      {"technology", 10}, {"modes", {"1920x1080@60"}}, {"path", where}};
}

json threeSources(const std::vector<json>& targets) {
  return {{"sources", 3}, {"targets", targets}};
}

// The Display ID the record gives each monitor, by its device path's code
// and target, "<code>#<target> <id>" joined with "; ".
std::string recordedIds(const json& record) {
  std::string text;
  for (const json& m : record["monitors"]) {
    const std::string identity = m["devicePath"];
    const std::size_t code = identity.find('#') + 1;
    if (!text.empty()) text += "; ";
    text += identity.substr(code, identity.find('#', identity.find('#', code) + 1) - code) + " " +
            m["displayId"].get<std::string>();
  }
  return text;
}

class MonitorsCliTest : public ::testing::Test {
 protected:
  // Applies `command` as a preset through the command line, on `state`.
  RunResult apply(const std::string& command, const json& state) {
    writeFile(dir_.file("displays.json"), state.dump());
    return testing::applyAsPreset(dir_, command,
                                  {{"TESSAVIEW_DISPLAYS", dir_.file("displays.json")}});
  }

  std::string displays() const {
    return topologySummary(json::parse(readFile(dir_.file("displays.json"))));
  }
  std::string recordPath() const { return dir_.file(".config/lumivane/monitors.json"); }
  json record() const { return json::parse(readFile(recordPath())); }
  std::vector<std::string> configFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file(".config/lumivane"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(MonitorsCliTest, ARenumberedOutputStillMovesTheDeskMonitorAndChecksIt) {
  RunResult run = apply("\"id:DEL41A8-DISPLAY2 origin:(2560,0)\"", topologyDesk());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "") << "a missing record is created without a word";
  EXPECT_EQ(recordedIds(record()),
            "SIM0001#5&1f2e3d40&0&UID4353 SIM0001-DISPLAY1; DEL41A8#5&1f2e3d40&0&UID4354 "
            "DEL41A8-DISPLAY2; "
            "SAM0F9E#5&1f2e3d40&0&UID4355 SAM0F9E-DISPLAY3");

  // A driver update: the desk monitor's output is DISPLAY3 now, and one of
  // the same model has DISPLAY2.
  const json renumbered = threeSources({kLaptop, deskMonitor(path(2, 4480, 2560, 1440, 144)),
                                        twinMonitor(path(1, 2560, 1920, 1080, 60))});
  run = apply("\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\"", renumbered);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 2@-2560,0 2560x1440@144; 4 1@2560,0 1920x1080@60");
  EXPECT_THAT(recordedIds(record()), HasSubstr("DEL41A8#5&1f2e3d40&0&UID4356 DEL41A8-DISPLAY4"));

  // The desk monitor ignores the change: the check looks at it, not at the
  // monitor that holds its old output.
  json ignoring = renumbered;
  ignoring["targets"][1]["ignore"] = true;
  run = apply("\"id:DEL41A8-DISPLAY2 origin:(-2560,0)\"", ignoring);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("did not change"));
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 2@4480,0 2560x1440@144; 4 1@2560,0 1920x1080@60");
}

TEST_F(MonitorsCliTest, TheRecordFileMissingUnusableOrFromALaterVersion) {
  // Unusable: set aside with one line, and started afresh.
  writeFile(recordPath(), "{not json");
  RunResult run = apply("\"id:DEL41A8-DISPLAY2 origin:(2560,0)\"", topologyDesk());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(
      run.err,
      MatchesRegex("the record of monitors seen .*/monitors.json could not be read \\(not a "
                   "JSON object\\); it was kept as monitors.json.unusable-[0-9-]+ and a new "
                   "one was started\n"));
  const std::vector<std::string> files = configFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(readFile(dir_.file(".config/lumivane/" + files[1])), "{not json");
  EXPECT_EQ(record()["version"], 1);
  EXPECT_EQ(record()["monitors"].size(), 3u);

  // From a later version: read for what this one knows, never written over.
  json later = record();
  later["version"] = 2;
  later["monitors"][1]["displayId"] = "OLD0001-DISPLAY7";
  later["monitors"][1]["pictureMode"] = "vivid";
  later["monitors"].push_back({{"identity", 5}});
  writeFile(recordPath(), later.dump());
  run = apply("\"id:OLD0001-DISPLAY7 origin:(-2560,0)\"", topologyDesk());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 1@-2560,0 2560x1440@144; 3 off");
  EXPECT_EQ(readFile(recordPath()), later.dump());
}

TEST_F(MonitorsCliTest, NoRecordWithoutTheConfigurationInterface) {
  json missing = topologyDesk();
  missing["setDisplayConfig"] = "missing";
  const json outputs =
      json::parse(readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/outputs-desk.json"));
  for (const json& state : {missing, outputs}) {
    const RunResult run = apply("\"id:\\\\.\\DISPLAY1 origin:(0,0)\"", state);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(testing::fileExists(recordPath())) << state.dump();
  }
}

class MonitorsServiceTest : public ServeModeTest {
 protected:
  std::string displays() { return topologySummary(json::parse(readFile(displaysPath()))); }
  // A run of the program that only opens the store, which notes the monitors.
  void runOnce() {
    const RunResult run =
        testing::runProgram({TESSAVIEW_PROGRAM, "-apply", "no-such-preset"}, environment());
    ASSERT_EQ(run.exitCode, 1) << run.err;
  }
  json connected() { return json::parse(getBody("/api/state"))["connected"]; }
};

TEST_F(MonitorsServiceTest, AnOffTvKeepsItsIdNameAndModesAndSwitchesOnAtItsLastMode) {
  // Once on DISPLAY2 at 1920x1080, with the desk monitor off.
  writeDisplays(threeSources({kLaptop,
                              deskMonitor(nullptr),
                              {{"id", 3},
                               {"edid", "SAM0F9E"},
                               {"name", "Living Room TV"},
                               {"modes", {"3840x2160@60", "1920x1080@60"}},
                               {"path", path(1, 2560, 1920, 1080, 60)}}})
                    .dump());
  runOnce();

  // The next run: the desk monitor has DISPLAY2 and the TV is off.
  writeDisplays(topologyDesk().dump());
  start();
  json list = connected();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["id"], "DEL41A8-DISPLAY3");
  EXPECT_EQ(list[2]["id"], "SAM0F9E-DISPLAY2");
  EXPECT_EQ(list[2]["name"], "Living Room TV");
  EXPECT_EQ(list[2]["enabled"], false);
  EXPECT_EQ(list[2]["modes"], json::array({"3840x2160@60", "1920x1080@60"}));

  EXPECT_EQ(
      postBody("/api/apply", json{{"command", "\"id:SAM0F9E-DISPLAY2 origin:(5120,0)\""}}.dump()),
      "{\"ok\":true}\n");
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 1@2560,0 2560x1440@144; 3 2@5120,0 1920x1080@60");

  // The laptop panel off keeps the name its monitor string gave it; those
  // that are off are listed last.
  EXPECT_EQ(postBody("/api/apply", R"({"command":"@win:external"})"), "{\"ok\":true}\n");
  list = connected();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["id"], "SIM0001-DISPLAY1");
  EXPECT_EQ(list[2]["enabled"], false);
  EXPECT_EQ(list[2]["name"], "Internal Display");
}

TEST_F(MonitorsServiceTest, IdenticalMonitorsSwappedByADriverUpdateGoBackToTheirPlaces) {
  writeDisplays(threeSources({kLaptop, deskMonitor(path(1, 2560, 2560, 1440, 144)),
                              twinMonitor(path(2, 5120, 1920, 1080, 60))})
                    .dump());
  start();
  const json captured = json::parse(getBody("/api/capture"));
  ASSERT_EQ(captured["ok"], true) << captured.dump();

  // The driver update gives each the other's output, and so the other's place.
  writeDisplays(threeSources({kLaptop, deskMonitor(path(2, 4480, 2560, 1440, 144)),
                              twinMonitor(path(1, 2560, 1920, 1080, 60))})
                    .dump());
  const json plan =
      json::parse(postBody("/api/plan", json{{"command", captured["command"]}}.dump()));
  EXPECT_EQ(plan["plan"]["errors"], json::array()) << plan.dump();
  EXPECT_EQ(postBody("/api/apply", json{{"command", captured["command"]}}.dump()),
            "{\"ok\":true}\n")
      << captured["command"];
  EXPECT_EQ(displays(), "1 0@0,0 2560x1600@60; 2 2@2560,0 2560x1440@144; 4 1@5120,0 1920x1080@60")
      << captured["command"];
}

}  // namespace
}  // namespace tessaview
