#include "windows/store/here_now.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaview {
namespace {

ConnectedDisplay display(const std::string& id, const std::string& deviceName,
                         const std::string& identity = "") {
  ConnectedDisplay d;
  d.ID = id;
  d.DeviceName = deviceName;
  d.Identity = identity;
  return d;
}

// A laptop panel, a desk monitor on DISPLAY3 (it was on DISPLAY2 when the
// spaces were made) and two identical TVs.
const std::vector<ConnectedDisplay> kDesk = {
    display("SIM0001-DISPLAY1", R"(\\.\DISPLAY1)", "panel"),
    display("DEL41A8-DISPLAY3", R"(\\.\DISPLAY3)", "desk"),
    display("SAM0F9E-DISPLAY2", R"(\\.\DISPLAY2)", "tv-a"),
    display("SAM0F9E-DISPLAY4", R"(\\.\DISPLAY4)", "tv-b"),
};

TEST(ConnectedMonitorTest, FindsAMonitorByIdDeviceNameOrItsOnlyHardwareCode) {
  struct Case {
    const char* id;
    const char* found;  // the ID of the display found; "" for none
  } cases[] = {
      {"SIM0001-DISPLAY1", "SIM0001-DISPLAY1"},
      {R"(\\.\DISPLAY3)", "DEL41A8-DISPLAY3"},
      {"DEL41A8-DISPLAY2", "DEL41A8-DISPLAY3"},  // renumbered output
      {"SAM0F9E-DISPLAY4", "SAM0F9E-DISPLAY4"},
      {"SAM0F9E-DISPLAY7", ""},  // two monitors have the code: neither is guessed
      {"ABC1234-DISPLAY1", ""},
      {"DEL41A8", ""},
      {"DEL41A8-DISPLAY", ""},
      {"DEL41A8-DISPLAYx", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const ConnectedDisplay* found = connectedMonitor(c.id, kDesk);
    EXPECT_EQ(found ? found->ID : "", c.found) << c.id;
  }
}

MonitorRecord monitor(const std::string& id, bool hidden = false) {
  MonitorRecord m;
  m.ID = id;
  m.IgnoredInSpace = hidden;
  return m;
}

MachineFolder space(const std::string& id, std::vector<MonitorRecord> monitors,
                    std::vector<std::string> signature = {}) {
  MachineFolder s;
  s.ID = id;
  s.Monitors = std::move(monitors);
  s.SignatureUUIDs = std::move(signature);
  return s;
}

TEST(HereNowTest, PicksTheSpaceWhoseMonitorsAreAllConnected) {
  struct Case {
    const char* name;
    std::vector<MachineFolder> spaces;
    const char* here;
  } cases[] = {
      {"no spaces", {}, ""},
      {"a space without monitors is nowhere", {space("a", {})}, ""},
      {"only hidden monitors", {space("a", {monitor("SIM0001-DISPLAY1", true)})}, ""},
      {"one monitor missing",
       {space("a", {monitor("SIM0001-DISPLAY1"), monitor("XYZ0001-DISPLAY5")})},
       ""},
      {"a hidden monitor need not be connected",
       {space("a", {monitor("SIM0001-DISPLAY1"), monitor("XYZ0001-DISPLAY5", true)})},
       "a"},
      {"found across a renumbered output", {space("a", {monitor("DEL41A8-DISPLAY2")})}, "a"},
      {"the most monitors wins",
       {space("a", {monitor("SIM0001-DISPLAY1")}),
        space("b", {monitor("SIM0001-DISPLAY1"), monitor("DEL41A8-DISPLAY3")})},
       "b"},
      {"a tie goes to the first",
       {space("a", {monitor("SIM0001-DISPLAY1")}), space("b", {monitor("DEL41A8-DISPLAY3")})},
       "a"},
      {"a signature of exactly the connected monitors",
       {space("a", {monitor("SIM0001-DISPLAY1"), monitor("DEL41A8-DISPLAY3")}),
        space("b", {}, {"tv-b", "desk", "panel", "tv-a"})},
       "b"},
      {"a signature missing a connected monitor is not here, whatever its monitors",
       {space("b", {monitor("SIM0001-DISPLAY1")}, {"desk", "panel", "tv-a"})},
       ""},
      {"a signature naming a monitor not connected",
       {space("b", {}, {"tv-b", "desk", "panel", "tv-a", "projector"})},
       ""},
  };
  for (const Case& c : cases) {
    PresetsRoot root;
    root.Folders = c.spaces;
    EXPECT_EQ(hereNowSpaceID(root, kDesk), c.here) << c.name;
  }
}

}  // namespace
}  // namespace tessaview
