// The simulated displays' change rules that a run of the program cannot time:
// changes a driver ignores, and a state replaced while changes are pending.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/base/unicode.h"
#include "src/sim/simulated_displays.h"

namespace tessaview {
namespace {

const char kTwoOutputs[] = R"({"outputs": [
  {"deviceName": "\\\\.\\DISPLAY1", "stateFlags": 5,
   "current": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0},
   "registry": {"width": 1920, "height": 1080, "hz": 60, "x": 0, "y": 0}},
  {"deviceName": "\\\\.\\DISPLAY2", "stateFlags": 1, "ignore": true,
   "current": {"width": 2560, "height": 1440, "hz": 60, "x": 1920, "y": 0},
   "registry": {"width": 2560, "height": 1440, "hz": 60, "x": 1920, "y": 0}}]})";

// Hands out the state a test sets as if another process had replaced the file.
class ReplaceableDisplays : public SimulatedDisplays {
 public:
  std::optional<std::vector<SimulatedOutput>> next;
  int passes = 0;

 protected:
  std::optional<SimulatedState> replacedState() override {
    ++passes;
    return std::exchange(next, std::nullopt);
  }
};

LONG move(SimulatedDisplays& displays, const std::string& device, LONG x, DWORD flags) {
  DEVMODEW mode{};
  mode.dmSize = 220;
  mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = 1920;
  mode.dmPelsHeight = 1080;
  mode.dmPosition = {x, 0};
  return displays.ChangeDisplaySettingsExW(toWide(device)->c_str(), &mode, flags);
}

BOOL queryOutput(SimulatedDisplays& displays, DWORD index) {
  DISPLAY_DEVICEW record{};
  record.cb = sizeof record;
  return displays.EnumDisplayDevicesW(nullptr, index, &record, 0);
}

TEST(SimulatedChangesTest, AnIgnoredChangeIsAnsweredButNotMade) {
  SimulatedDisplays displays;
  ASSERT_TRUE(outputsFromJson(kTwoOutputs, &displays.outputs).ok());
  ASSERT_TRUE(displays.outputs[1].ignore);
  const std::vector<SimulatedOutput> before = displays.outputs;

  EXPECT_EQ(
      move(displays, "\\\\.\\DISPLAY2", -1920, CDS_UPDATEREGISTRY | CDS_NORESET | CDS_SET_PRIMARY),
      DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(displays.ChangeDisplaySettingsExW(nullptr, nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  // Neither the mode, the stored mode nor the primary moved.
  EXPECT_EQ(outputsToJson(displays.outputs), outputsToJson(before));
  EXPECT_NE(outputsToJson(displays.outputs).find("\"ignore\": true"), std::string::npos);

  // The other output's change is made as usual.
  EXPECT_EQ(move(displays, "\\\\.\\DISPLAY1", 2560, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(displays.outputs[0].current->x, 2560);
}

TEST(SimulatedChangesTest, AStateReplacedBeforeTheCommitDropsThePendingChanges) {
  ReplaceableDisplays displays;
  ASSERT_TRUE(outputsFromJson(kTwoOutputs, &displays.outputs).ok());
  displays.outputs[1].ignore = false;
  std::vector<SimulatedOutput> plugged = displays.outputs;
  plugged[1].current->x = -2560;

  ASSERT_EQ(move(displays, "\\\\.\\DISPLAY2", 5000, CDS_UPDATEREGISTRY | CDS_NORESET),
            DISP_CHANGE_SUCCESSFUL);
  displays.next = plugged;
  // Only the first output query of a pass looks for a new state.
  EXPECT_TRUE(queryOutput(displays, 1));
  EXPECT_EQ(displays.passes, 0);
  EXPECT_TRUE(queryOutput(displays, 0));
  EXPECT_EQ(displays.passes, 1);
  EXPECT_EQ(displays.outputs[1].current->x, -2560);

  EXPECT_EQ(displays.ChangeDisplaySettingsExW(nullptr, nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(displays.outputs[1].current->x, -2560);
}

}  // namespace
}  // namespace tessaview
