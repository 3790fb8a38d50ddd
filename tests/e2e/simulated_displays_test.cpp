// The Linux program's stand-in for Windows' displays: the built-in desk (the
// two-GPU laptop), a state file that cannot be read, and what a commit does
// to the state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/e2e/topology_desk.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using nlohmann::json;
using testing::EnvChanges;
using testing::kUnset;
using testing::readFile;
using testing::runProgram;
using testing::RunResult;
using testing::TempDir;
using testing::writeFile;

class SimulatedDisplaysTest : public ::testing::Test {
 protected:
  // Applies a preset carrying `command` (it has the name "Arrange") and
  // returns the run; `displays` is the state file's content, or none.
  RunResult applyCommand(const std::string& command, const std::string* displays) {
    EnvChanges env{{"TESSAVIEW_DISPLAYS_LOG", log()}, {"TESSAVIEW_DISPLAYS", kUnset}};
    if (displays) {
      writeFile(state(), *displays);
      env["TESSAVIEW_DISPLAYS"] = state();
    }
    return testing::applyAsPreset(dir_, command, env);
  }

  std::vector<json> calls() const {
    std::vector<json> out;
    const std::string text = readFile(log());
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(json::parse(text.substr(start, end - start)));
    }
    return out;
  }

  std::string log() const { return dir_.file("calls.log"); }
  std::string state() const { return dir_.file("displays.json"); }

  TempDir dir_;
};

TEST_F(SimulatedDisplaysTest, BuiltInDeskIsTheTwoGpuLaptop) {
  // The program lists the scaled panel, the desk monitor and the TV that is
  // off, each named by its hardware code. The panel and
  // the desk monitor are sent as they are, the TV is switched on at its
  // preferred mode on a source of its own graphics card, validated first and
  // then applied in one call.
  const RunResult run = applyCommand(
      "\"id:SIM0001-DISPLAY1 origin:(0,0)\" \"id:DEL41A8-DISPLAY2 origin:(1920,0)\" "
      "\"id:SAM0F9E-DISPLAY3 origin:(4480,0)\"",
      nullptr);
  EXPECT_EQ(run.out, "Applied: Arrange\n") << run.err;
  const std::vector<json> made = calls();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]["call"], "setconfig");
  EXPECT_EQ(made[0]["flags"], 0x40 | 0x20);
  EXPECT_EQ(made[1]["flags"], 0x80 | 0x20 | 0x200);
  EXPECT_EQ(made[1]["result"], 0);
  EXPECT_EQ(made[1]["paths"], json::parse(R"([
    {"source":0,"adapter":0,"target":1,"x":0,"y":0,"width":1920,"height":1200,
     "mode":"2560x1600@165","hz":165,"rotation":0},
    {"source":0,"adapter":1,"target":1,"x":1920,"y":0,"width":2560,"height":1440,
     "hz":"143912/1000","rotation":0},
    {"source":1,"adapter":1,"target":2,"x":4480,"y":0,"width":3840,"height":2160,"hz":60,
     "rotation":0}])"));
}

TEST_F(SimulatedDisplaysTest, CommitMovesThePrimaryAndKeepsRefreshRates) {
  const std::string displays = R"({"outputs": [
    {"deviceName": "\\\\.\\DISPLAY1", "stateFlags": 5,
     "current": {"width": 1920, "height": 1080, "hz": 144, "x": 0, "y": 0},
     "registry": {"width": 1920, "height": 1080, "hz": 144, "x": 0, "y": 0}},
    {"deviceName": "\\\\.\\DISPLAY2", "stateFlags": 0,
     "monitor": {"deviceString": "TV", "deviceID": "MONITOR\\TV00001\\x\\0001"},
     "registry": {"width": 3840, "height": 2160, "hz": 30, "x": 0, "y": 0}}]})";
  // The TV becomes primary at the origin; the panel moves right of it.
  const RunResult run = applyCommand(
      "\"id:TV00001-DISPLAY2 origin:(0,0)\" \"id:\\\\.\\DISPLAY1 origin:(3840,0)\"", &displays);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const json outputs = json::parse(readFile(state()))["outputs"];
  EXPECT_EQ(outputs[0]["stateFlags"], 1);
  EXPECT_EQ(outputs[0]["current"],
            json::parse(R"({"width":1920,"height":1080,"hz":144,"x":3840,"y":0})"));
  EXPECT_EQ(outputs[1]["stateFlags"], 5);
  // An output that was off takes its stored refresh rate.
  EXPECT_EQ(outputs[1]["current"],
            json::parse(R"({"width":1920,"height":1080,"hz":30,"x":0,"y":0})"));
  EXPECT_EQ(outputs[1]["registry"], outputs[1]["current"]);
}

TEST_F(SimulatedDisplaysTest, UnreadableStateFileIsNamedOnceAndLeavesNoDisplays) {
  for (const std::string& content : {std::string("{not json"), std::string()}) {
    const std::string* displays = content.empty() ? nullptr : &content;
    TempDir home;
    EnvChanges env{{"HOME", home.path()},
                   {"TESSAVIEW_DISPLAYS", displays ? state() : dir_.file("missing.json")}};
    if (displays) writeFile(state(), *displays);
    const RunResult run = runProgram({TESSAVIEW_PROGRAM, "-list"}, env);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Space: Velmo Home", 0), 0u);
    const std::string file = displays ? state() : dir_.file("missing.json");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  }
  // No outputs: the segment finds no display, so the apply is refused and
  // no change call is made.
  const std::string broken = "{not json";
  const RunResult run = applyCommand("\"id:a origin:(0,0)\"", &broken);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("none of the displays this preset names is connected: a"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(log()));
}

}  // namespace
}  // namespace tessaview
