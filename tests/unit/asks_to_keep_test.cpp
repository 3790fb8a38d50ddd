// Which planned changes ask the keep-or-revert question: those that can
// leave a screen unreadable, and no other.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/display/plan.h"

namespace tessaview {
namespace {

// Every display gets the same 1920x1080 mode at 60 Hz, so a case differs from the baseline only in
// the one field it changes.
ConnectedDisplay display(const std::string& id, bool on, bool main, std::int64_t x = 0) {
  ConnectedDisplay d;
  d.ID = id;
  d.Enabled = on;
  d.IsMain = main;
  d.OriginX = x;
  d.Width = 1920;
  d.Height = 1080;
  d.Hz = 60;
  return d;
}

// A desk monitor, main, and a TV to its right.
std::vector<ConnectedDisplay> deskAndTv() {
  // The TV starts at x 1920, the desk monitor's right edge, so the two sit side by side.
  return {display("DESK", true, true), display("TV", true, false, 1920)};
}

// Each case edits a fresh deskAndTv() copy as the plan's result and compares it with an untouched
// deskAndTv() as what is connected; only the move leaves every display showing as before.
TEST(AsksToKeepTest, AnArrangementAsksWhenAScreenCanGoDark) {
  const struct {
    const char* what;
    void (*change)(std::vector<ConnectedDisplay>&);
    bool asks;
  } cases[] = {
      {"nothing changes", [](std::vector<ConnectedDisplay>&) {}, false},
      {"the TV moves", [](std::vector<ConnectedDisplay>& r) { r[1].OriginX = -1920; }, false},
      {"the TV goes off", [](std::vector<ConnectedDisplay>& r) { r[1].Enabled = false; }, true},
      {"the TV becomes main",
       [](std::vector<ConnectedDisplay>& r) {
         r[0].IsMain = false;
         r[1].IsMain = true;
       },
       true},
      {"a new resolution",
       [](std::vector<ConnectedDisplay>& r) {
         r[0].Width = 1280;
         r[0].Height = 720;
       },
       true},
      {"a new refresh rate", [](std::vector<ConnectedDisplay>& r) { r[1].Hz = 30; }, true},
      {"turned", [](std::vector<ConnectedDisplay>& r) { r[1].Degrees = 90; }, true},
      {"the TV missing from the result", [](std::vector<ConnectedDisplay>& r) { r.pop_back(); },
       true},
  };
  for (const auto& c : cases) {
    PresetPlan plan;
    plan.Result = deskAndTv();
    // Only the result is edited, so the connected list passed below still holds the starting
    // arrangement.
    c.change(plan.Result);
    EXPECT_EQ(asksToKeep(plan, deskAndTv()), c.asks) << c.what;
  }

  // A display switched on asks too; a plan with no result (it failed) does not.
  std::vector<ConnectedDisplay> tvOff = deskAndTv();
  // The reverse of the table's switch-off case: the TV is off now and on in the result.
  tvOff[1].Enabled = false;
  PresetPlan on;
  on.Result = deskAndTv();
  EXPECT_TRUE(asksToKeep(on, tvOff));
  EXPECT_FALSE(asksToKeep(PresetPlan{}, deskAndTv()));
}

// The same switch asks or not depending on what is already on: /internal asks with both displays
// on but not with the TV off, while /extend and /clone ask only when the TV is off.
TEST(AsksToKeepTest, TheDisplaySwitchAsksWhenItChangesWhatIsShown) {
  std::vector<ConnectedDisplay> tvOff = deskAndTv();
  tvOff[1].Enabled = false;
  const struct {
    const char* mode;
    const std::vector<ConnectedDisplay> connected;
    bool asks;
  } cases[] = {
      {"/internal", deskAndTv(), true}, {"/internal", tvOff, false},
      {"/external", deskAndTv(), true}, {"/extend", tvOff, true},
      {"/extend", deskAndTv(), false},  {"/clone", tvOff, true},
      {"/clone", deskAndTv(), false},
  };
  for (const auto& c : cases) {
    PresetPlan plan;
    // Only Switch is set and Result stays empty, so the answer comes from the mode and the
    // connected list alone.
    plan.Switch = c.mode;
    EXPECT_EQ(asksToKeep(plan, c.connected), c.asks)
        << c.mode << " on " << c.connected.size() << " displays";
  }
}

}  // namespace
}  // namespace tessaview
