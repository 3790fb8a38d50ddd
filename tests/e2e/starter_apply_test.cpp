// A first start's starter document, made from the desk, applied preset by
// preset from the command line: each applies, and the displays end up as
// the preset says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tessaview::testing {
namespace {

using nlohmann::json;

// The fixture path is built from TESSAVIEW_SOURCE_DIR, so the file is read from the source tree
// each time the case table is built, not from a copy.
std::string laptopTwoGpus() {
  return readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json");
}

// One graphics card: a desk monitor on, a portable monitor off.
const char kTwoExternals[] = R"({"adapter": "Simulated Graphics", "sources": 2, "targets": [
  {"id": 1, "edid": "DEL41A8", "name": "Desk Monitor", "technology": 10,
   "modes": ["2560x1440@60", "1920x1080@60"],
   "path": {"source": 0, "x": 0, "y": 0, "width": 2560, "height": 1440}},
  {"id": 2, "edid": "ASU1A2B", "name": "Portable Monitor", "modes": ["1920x1080@60"]}]})";

// Every test gets fresh TempDirs: home_ holds the program's config directory and dir_ holds the
// simulated display state that run() points the program at.
class StarterApplyTest : public ::testing::Test {
 protected:
  // Prepends the program path to the given arguments, so run({"-apply", "this-pc-main"}) launches
  // TESSAVIEW_PROGRAM -apply this-pc-main with the test's HOME and display file.
  RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TESSAVIEW_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // The log variable is passed as kUnset rather than a path, so these runs are not tied to a
    // calls log the way the topology tests are.
    return runProgram(argv, {{"HOME", home_.path()},
                             {"TESSAVIEW_DISPLAYS", displays()},
                             {"TESSAVIEW_DISPLAYS_LOG", kUnset}});
  }
  // This is the file the program reads and rewrites; writing it before a run resets the desk, and
  // arrangement() reads what the run left there.
  std::string displays() const { return dir_.file("displays.json"); }
  // json::parse throws if the program wrote nothing or wrote invalid JSON, which fails the test at
  // this point.
  json presets() const {
    return json::parse(readFile(home_.file(".config/lumivane/presets.json")));
  }

  // "<edid> off", or "<edid> <card>:<source> at <x>,<y> <width>x<height>",
  // one per target of the display state file, in its order; displays that
  // show one picture share a card and source.
  std::vector<std::string> arrangement() const {
    std::vector<std::string> lines;
    const json state = json::parse(readFile(displays()));
    for (const json& target : state["targets"]) {
      std::string line = target["edid"].get<std::string>();
      const json& path = target["path"];
      // A target whose path is null is reported as off, whatever else the target holds.
      if (path.is_null()) {
        line += " off";
      } else {
        // A target with no "adapter" key counts as card 0. For example, adapter 1, source 0, x
        // 1920, y 0, 2560 by 1440 gives "DEL41A8 1:0 at 1920,0 2560x1440".
        line += " " + std::to_string(target.value("adapter", 0)) + ":" +
                std::to_string(path["source"].get<int>()) + " at " +
                std::to_string(path["x"].get<int>()) + "," + std::to_string(path["y"].get<int>()) +
                " " + std::to_string(path["width"].get<int>()) + "x" +
                std::to_string(path["height"].get<int>());
      }
      lines.push_back(line);
    }
    return lines;
  }

  TempDir home_;
  TempDir dir_;
};

TEST_F(StarterApplyTest, EachPresetOfTheStarterAppliesOnItsDesk) {
  // Each case pairs a desk with the arrangement every starter preset must produce on it; at()
  // throws for a preset ID missing from the map, so an unexpected preset fails the test.
  const struct {
    const char* story;
    std::string desk;
    std::map<std::string, std::vector<std::string>> arrangements;  // by preset ID
  } cases[] = {
      {"the laptop with two graphics cards",
       laptopTwoGpus(),
       {{"this-pc-extend",
         {"SIM0001 0:0 at 0,0 1920x1200", "DEL41A8 1:0 at 1920,0 2560x1440",
          "SAM0F9E 1:1 at 4480,0 3840x2160"}},
        {"this-pc-mirror",
         {"SIM0001 off", "DEL41A8 1:0 at 0,0 1920x1080", "SAM0F9E 1:0 at 0,0 1920x1080"}},
        {"this-pc-main", {"SIM0001 0:0 at 0,0 1920x1200", "DEL41A8 off", "SAM0F9E off"}},
        {"this-pc-largest", {"SIM0001 off", "DEL41A8 off", "SAM0F9E 1:1 at 0,0 3840x2160"}}}},
      {"two external monitors on one card",
       kTwoExternals,
       {{"this-pc-extend", {"DEL41A8 0:0 at 0,0 2560x1440", "ASU1A2B 0:1 at 2560,0 1920x1080"}},
        {"this-pc-mirror", {"DEL41A8 0:0 at 0,0 1920x1080", "ASU1A2B 0:0 at 0,0 1920x1080"}},
        {"this-pc-main", {"DEL41A8 0:0 at 0,0 2560x1440", "ASU1A2B off"}},
        {"this-pc-largest", {"DEL41A8 off", "ASU1A2B 0:1 at 0,0 1920x1080"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    // Removing the config directory makes every case a first start, so the starter is built from
    // this case's desk and not reused from the previous case.
    std::filesystem::remove_all(home_.file(".config"));
    writeFile(displays(), c.desk);
    // The -list run is what writes the starter presets file read just below; the desk must already
    // be in place.
    const RunResult listed = run({"-list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const json starter = presets();
    ASSERT_EQ(starter["folders"].size(), 1u);
    std::vector<std::string> ids;
    for (const json& preset : starter["folders"][0]["presets"]) {
      const std::string id = preset["id"];
      ids.push_back(id);
      // The desk is written again before each preset, so each apply starts from the untouched desk
      // and not from the previous preset's result.
      writeFile(displays(), c.desk);
      const RunResult applied = run({"-apply", id});
      EXPECT_EQ(applied.exitCode, 0) << id << ": " << applied.err;
      // Success is reported on stdout with the preset's display name, not its ID.
      EXPECT_EQ(applied.out, "Applied: " + preset["name"].get<std::string>() + "\n");
      EXPECT_EQ(arrangement(), c.arrangements.at(id)) << id;
    }
    // Checked after the loop: the starter's single folder holds exactly these four presets, in
    // this order.
    EXPECT_EQ(ids, (std::vector<std::string>{"this-pc-extend", "this-pc-mirror", "this-pc-main",
                                             "this-pc-largest"}));
  }
}

// Where no display answers, or the displays cannot be changed from this
// session, the starter is the fixed document.
TEST_F(StarterApplyTest, NoDisplayOrARemoteSessionKeepsTheFixedStarter) {
  // The remote case is the two-monitor desk with only the session field added, so any difference
  // in outcome comes from that field.
  json remote = json::parse(kTwoExternals);
  remote["session"] = "remote";
  // One desk with no outputs and one marked remote; both must leave the fixed starter in place.
  for (const std::string& desk : {std::string(R"({"outputs": []})"), remote.dump()}) {
    std::filesystem::remove_all(home_.file(".config"));
    writeFile(displays(), desk);
    const RunResult listed = run({"-list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // rfind at position 0 returning 0 is a starts-with check on the -list output.
    EXPECT_EQ(listed.out.rfind("Space: Velmo Home (", 0), 0u) << desk << "\n" << listed.out;
    EXPECT_EQ(presets()["selectedFolderID"], "velmo-home") << desk;
  }
}

}  // namespace
}  // namespace tessaview::testing
