/*
 * Checks two matching rules against one shared JSON case table: which connected display a monitor
 * ID picks out, and which space counts as here now for the connected displays. Helpers turn the
 * table's "connected" list and each case's "folders" into ConnectedDisplay and MachineFolder
 * values. Each test then walks its section of the table, compares the result with the expected
 * column, and prints the case's ID or reason when a check fails.
 */
#include "src/store/here_now.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tessaview {
namespace {

// The table that the page's matching is tested with as well.
const nlohmann::json& table() {
  // A function-local static parses the file once, on the first call, and both tests then read that
  // same parsed table.
  static const nlohmann::json parsed = nlohmann::json::parse(
      testing::readFile(TESSAVIEW_SOURCE_DIR "/tests/unit/here_now_cases.json"));
  return parsed;
}

std::vector<ConnectedDisplay> connectedOf(const nlohmann::json& list) {
  std::vector<ConnectedDisplay> connected;
  for (const nlohmann::json& d : list) {
    ConnectedDisplay display;
    display.ID = d["id"];
    display.DeviceName = d["deviceName"];
    display.Identity = d["identity"];
    connected.push_back(display);
  }
  return connected;
}

// A space as the table writes it: a missing list stays null.
MachineFolder spaceOf(const nlohmann::json& f) {
  MachineFolder space;
  space.ID = f["id"];
  if (f.contains("monitors")) {
    std::vector<MonitorRecord> monitors;
    for (const nlohmann::json& m : f["monitors"]) {
      MonitorRecord monitor;
      monitor.ID = m["id"];
      // A monitor entry without "ignoredInSpace" counts as not ignored.
      monitor.IgnoredInSpace = m.value("ignoredInSpace", false);
      monitors.push_back(monitor);
    }
    space.Monitors = monitors;
  }
  // Like the monitor list, the signature list is set only when its key is present, so a case can
  // leave it unset.
  if (f.contains("signatureUUIDs")) {
    space.SignatureUUIDs = f["signatureUUIDs"].get<std::vector<std::string>>();
  }
  return space;
}

TEST(ConnectedMonitorTest, FindsAMonitorByIdDeviceNameOrItsOnlyHardwareCode) {
  const std::vector<ConnectedDisplay> connected = connectedOf(table()["connected"]);
  // Guards against an empty section, which would let the loop pass without checking anything.
  ASSERT_FALSE(table()["monitors"].empty());
  for (const nlohmann::json& c : table()["monitors"]) {
    const std::string id = c["id"];
    const ConnectedDisplay* found = connectedMonitor(id, connected);
    // A null result is compared as the empty string, so the table writes "" for a monitor ID that
    // should match no connected display.
    EXPECT_EQ(found ? found->ID : "", c["found"]) << id;
  }
}

TEST(HereNowTest, PicksTheSpaceWhoseMonitorsAreAllConnected) {
  const std::vector<ConnectedDisplay> connected = connectedOf(table()["connected"]);
  ASSERT_FALSE(table()["spaces"].empty());
  for (const nlohmann::json& c : table()["spaces"]) {
    PresetsRoot root;
    std::vector<MachineFolder> spaces;
    for (const nlohmann::json& f : c["folders"]) spaces.push_back(spaceOf(f));
    root.Folders = spaces;
    // Each case builds a fresh root, so no space from an earlier case carries over into the next
    // one.
    EXPECT_EQ(hereNowSpaceID(root, connected), c["here"]) << c["why"];
  }
}

}  // namespace
}  // namespace tessaview
