// The simulated platform as the Linux program has it: a state file named by
// TESSAVIEW_DISPLAYS, written back after a change and read again when another
// process replaces it, and the call log. Platform::Default() reads the
// variables once, so each test of this file sets them before its first use
// and runs in a process of its own (one ctest test per case).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/base/unicode.h"
#include "src/display/platform.h"
#include "src/sim/simulated_config.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

// The one adapter's LUID where the file gives none.
constexpr LUID kAdapter{73296, 0};

using nlohmann::json;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::string deskFile() {
  return readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/topology-desk.json");
}

UINT32 activePaths(Platform& platform) {
  UINT32 paths = 0, modes = 0;
  EXPECT_EQ(platform.GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes),
            ERROR_SUCCESS);
  return paths;
}

TEST(SimulatedPlatformTest, SetDisplayConfigWritesTheFileLogsTheCallAndAReplacedFileIsReadAgain) {
  TempDir dir;
  const std::string state = dir.file("displays.json");
  const std::string log = dir.file("calls.log");
  writeFile(state, deskFile());
  ::setenv("TESSAVIEW_DISPLAYS", state.c_str(), 1);
  ::setenv("TESSAVIEW_DISPLAYS_LOG", log.c_str(), 1);
  Platform& platform = Platform::Default();

  // The TV alone, supplied as a program would: its source 2 at the origin.
  DISPLAYCONFIG_PATH_INFO path{};
  path.flags = DISPLAYCONFIG_PATH_ACTIVE;
  path.sourceInfo.adapterId = kAdapter;
  path.sourceInfo.id = 2;
  path.sourceInfo.modeInfoIdx = 0;
  path.targetInfo.adapterId = kAdapter;
  path.targetInfo.id = 3;
  path.targetInfo.modeInfoIdx = 1;
  path.targetInfo.rotation = DISPLAYCONFIG_ROTATION_IDENTITY;
  DISPLAYCONFIG_MODE_INFO modes[2]{};
  modes[0].infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
  modes[0].id = 2;
  modes[0].adapterId = kAdapter;
  modes[0].sourceMode.width = 3840;
  modes[0].sourceMode.height = 2160;
  modes[1].infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
  modes[1].id = 3;
  modes[1].adapterId = kAdapter;
  modes[1].targetMode.targetVideoSignalInfo = signalOf(3840, 2160, TopologyRate::whole(60));
  const UINT32 flags = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE;
  ASSERT_EQ(platform.SetDisplayConfig(1, &path, 2, modes, flags), ERROR_SUCCESS);
  EXPECT_EQ(platform.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(
      readFile(log),
      R"({"call":"setconfig","flags":672,"paths":[{"source":2,"adapter":0,"target":3,"x":0,"y":0,)"
      R"("width":3840,"height":2160,"hz":60,"rotation":0}],"result":0})"
      "\n"
      R"({"call":"setconfig","flags":128,"paths":[],"result":87})"
      "\n");
  const json written = json::parse(readFile(state));
  ASSERT_EQ(written["targets"].size(), 3u);
  EXPECT_EQ(written["targets"][0]["path"], nullptr);
  EXPECT_EQ(written["targets"][0]["lastSource"], 0);
  EXPECT_EQ(written["targets"][2]["path"]["source"], 2);
  EXPECT_EQ(written["targets"][2]["refuseConfig"], 0) << "every member is written";
  EXPECT_EQ(activePaths(platform), 1u) << "the program's own write is not read back as new";

  // Another process puts the desk back, then replaces it with the outputs form.
  writeFile(state + ".new", deskFile());
  std::filesystem::rename(state + ".new", state);
  EXPECT_EQ(activePaths(platform), 2u);
  writeFile(state + ".new", R"({"outputs": [{"deviceName": "\\\\.\\DISPLAY5", "stateFlags": 5}]})");
  std::filesystem::rename(state + ".new", state);
  DISPLAY_DEVICEW output{};
  output.cb = sizeof output;
  ASSERT_TRUE(platform.EnumDisplayDevicesW(nullptr, 0, &output, 0));
  EXPECT_EQ(fromWide(output.DeviceName, SIZE_MAX), "\\\\.\\DISPLAY5");
}

// The call log on the two-GPU laptop: each path gives its adapter, the
// mode a scaled surface runs, and the rate as supplied.
TEST(SimulatedPlatformTest, TheCallLogGivesAdaptersScaledModesAndRatesAsSupplied) {
  TempDir dir;
  const std::string state = dir.file("displays.json");
  const std::string log = dir.file("calls.log");
  json laptop =
      json::parse(readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json"));
  laptop.erase("settleMs");
  writeFile(state, laptop.dump());
  ::setenv("TESSAVIEW_DISPLAYS", state.c_str(), 1);
  ::setenv("TESSAVIEW_DISPLAYS_LOG", log.c_str(), 1);
  Platform& platform = Platform::Default();

  UINT32 pathCount = 0, modeCount = 0;
  ASSERT_EQ(platform.GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount), 0);
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
  ASSERT_EQ(platform.QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount,
                                        modes.data(), nullptr),
            0);
  // The desk monitor at 59.951 Hz with no target mode; the panel as queried.
  paths[1].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
  paths[1].targetInfo.refreshRate = {59951, 1000};
  ASSERT_EQ(platform.SetDisplayConfig(pathCount, paths.data(), modeCount, modes.data(),
                                      SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG),
            ERROR_SUCCESS);
  paths[1].targetInfo.refreshRate = {0, 0};
  paths[1].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
  ASSERT_EQ(platform.SetDisplayConfig(pathCount, paths.data(), modeCount, modes.data(),
                                      SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG),
            ERROR_SUCCESS);
  EXPECT_EQ(readFile(log),
            R"({"call":"setconfig","flags":96,"paths":[)"
            R"({"source":0,"adapter":0,"target":1,"x":0,"y":0,"width":1920,"height":1200,)"
            R"("mode":"2560x1600@165","hz":165,"rotation":0},)"
            R"({"source":0,"adapter":1,"target":1,"x":1920,"y":0,"width":2560,"height":1440,)"
            R"("hz":"59951/1000","rotation":0}],"result":0})"
            "\n"
            R"({"call":"setconfig","flags":96,"paths":[)"
            R"({"source":0,"adapter":0,"target":1,"x":0,"y":0,"width":1920,"height":1200,)"
            R"("mode":"2560x1600@165","hz":165,"rotation":0},)"
            R"({"source":0,"adapter":1,"target":1,"x":1920,"y":0,"width":2560,"height":1440,)"
            R"("hz":"0/0","rotation":0}],"result":0})"
            "\n");
}

}  // namespace
}  // namespace tessaview
