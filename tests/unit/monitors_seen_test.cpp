// The Display IDs monitors keep and the monitor a member means, as tables.
#include "windows/display/monitors_seen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaview {
namespace {

using ::testing::ElementsAreArray;

// A monitor's device path: its hardware code and its target ID.
std::string path(const std::string& code, int target) {
  return "\\\\?\\DISPLAY#" + code + "#000" + std::to_string(target) +
         "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
}

std::string device(int n) { return "\\\\.\\DISPLAY" + std::to_string(n); }

SeenMonitor known(const std::string& identity, const std::string& id) {
  SeenMonitor monitor;
  monitor.Identity = identity;
  monitor.DisplayID = id;
  return monitor;
}

TEST(NameMonitorsTest, KnownMonitorsKeepTheirIdsAndNoTwoShareOne) {
  const std::string desk = path("DEL41A8", 2);
  const std::string twin = path("DEL41A8", 5);
  const std::string tv = path("SAM0F9E", 3);
  const std::string panel = path("SIM0001", 1);
  const struct {
    const char* name;
    std::vector<SeenMonitor> record;
    std::vector<MonitorToName> now;
    std::vector<std::string> deviceNames;
    std::vector<std::string> ids;
  } cases[] = {
      {"nothing known: the code and the source's DISPLAY<n>",
       {},
       {{panel, device(1)}, {desk, device(2)}, {tv, ""}},
       {device(1), device(2), device(3)},
       {"SIM0001-DISPLAY1", "DEL41A8-DISPLAY2", "SAM0F9E-DISPLAY3"}},
      {"a renumbered output: the desk keeps its ID, the newcomer takes the DISPLAY<n> it is on",
       {known(desk, "DEL41A8-DISPLAY2")},
       {{panel, device(1)}, {path("ABC0001", 4), device(2)}, {desk, device(3)}},
       {device(1), device(2), device(3)},
       {"SIM0001-DISPLAY1", "ABC0001-DISPLAY2", "DEL41A8-DISPLAY2"}},
      {"an unknown twin on the known one's old output takes the lowest number none holds",
       {known(desk, "DEL41A8-DISPLAY2")},
       {{twin, device(2)}, {desk, device(3)}},
       {device(2), device(3)},
       {"DEL41A8-DISPLAY1", "DEL41A8-DISPLAY2"}},
      {"identical monitors swapped between sources each keep their own",
       {known(desk, "DEL41A8-DISPLAY2"), known(twin, "DEL41A8-DISPLAY3")},
       {{twin, device(2)}, {desk, device(3)}},
       {device(2), device(3)},
       {"DEL41A8-DISPLAY3", "DEL41A8-DISPLAY2"}},
      {"an off TV keeps its ID and takes the device name it names",
       {known(tv, "SAM0F9E-DISPLAY3")},
       {{panel, device(1)}, {tv, ""}},
       {device(1), device(3)},
       {"SIM0001-DISPLAY1", "SAM0F9E-DISPLAY3"}},
      {"an off TV whose DISPLAY<n> is held takes the lowest free device name",
       {known(tv, "SAM0F9E-DISPLAY3")},
       {{panel, device(1)}, {desk, device(3)}, {tv, ""}},
       {device(1), device(3), device(2)},
       {"SIM0001-DISPLAY1", "DEL41A8-DISPLAY3", "SAM0F9E-DISPLAY3"}},
      {"an ID the record gives a monitor not connected is not given to another",
       {known(tv, "SAM0F9E-DISPLAY3")},
       {{panel, device(1)}, {path("SAM0F9E", 7), device(3)}},
       {device(1), device(3)},
       {"SIM0001-DISPLAY1", "SAM0F9E-DISPLAY2"}},
      {"a record giving two monitors one ID: the second is named as unknown",
       {known(desk, "DEL41A8-DISPLAY2"), known(twin, "DEL41A8-DISPLAY2")},
       {{desk, device(2)}, {twin, device(3)}},
       {device(2), device(3)},
       {"DEL41A8-DISPLAY2", "DEL41A8-DISPLAY3"}},
      {"no device path: the device name",
       {},
       {{"", device(1)}, {"", ""}},
       {device(1), device(2)},
       {device(1), device(2)}},
  };
  for (const auto& c : cases) {
    const MonitorNames names = nameMonitors(c.now, MonitorsSeen{c.record});
    EXPECT_THAT(names.DeviceNames, ElementsAreArray(c.deviceNames)) << c.name;
    EXPECT_THAT(names.IDs, ElementsAreArray(c.ids)) << c.name;
  }
}

TEST(MonitorMeantTest, FindsTheMonitorByRecordThenByItsOneHardwareCode) {
  ArrangedDisplay panel;
  panel.ID = "SIM0001-DISPLAY1";
  panel.Monitor = path("SIM0001", 1);
  ArrangedDisplay desk;
  desk.ID = "DEL41A8-DISPLAY3";
  desk.Monitor = path("DEL41A8", 2);
  ArrangedDisplay twin = desk;
  twin.ID = "DEL41A8-DISPLAY4";
  twin.Monitor = path("DEL41A8", 5);
  const MonitorsSeen record{{known(desk.Monitor, "OLD0001-DISPLAY9")}};
  const struct {
    const char* name;
    std::string member;
    Arrangement now;
    std::optional<std::size_t> meant;
  } cases[] = {
      {"the record's ID", "OLD0001-DISPLAY9", {panel, desk}, 1},
      {"the one monitor with the code", "DEL41A8-DISPLAY2", {panel, desk}, 1},
      {"two monitors with the code: none", "DEL41A8-DISPLAY2", {panel, desk, twin}, std::nullopt},
      {"the record's ID wins over two with the code", "OLD0001-DISPLAY9", {panel, twin, desk}, 2},
      {"no monitor with the code", "SAM0F9E-DISPLAY3", {panel, desk}, std::nullopt},
      {"not the form of a Display ID", "VELMO-DESK-MONITOR", {panel, desk}, std::nullopt},
      {"a device name is no code", "\\\\.\\DISPLAY7", {panel, desk}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitorMeant(c.member, c.now, record), c.meant) << c.name;
  }
}

TEST(NoteMonitorsTest, AddsNewMonitorsAndKeepsTheFirstIdOfKnownOnes) {
  SeenMonitor tv = known(path("SAM0F9E", 3), "SAM0F9E-DISPLAY3");
  tv.EdidName = "Living Room TV";
  tv.Modes = {{3840, 2160, 60}, {1920, 1080, 60}};
  tv.LastMode = DisplayMode{1920, 1080, 60};
  tv.LastSeen = "2026-12-14";
  MonitorsSeen seen{{tv}};

  // Off, under another ID today, telling neither its name nor its modes.
  SeenMonitor off = known(tv.Identity, "SAM0F9E-DISPLAY2");
  off.LastSeen = "2026-12-14";
  EXPECT_FALSE(noteMonitors(seen, {off})) << "nothing a user would miss changed";
  EXPECT_EQ(seen.Monitors.front(), tv);

  off.LastSeen = "2026-12-15";
  EXPECT_TRUE(noteMonitors(seen, {off}));
  EXPECT_EQ(seen.Monitors.front().DisplayID, "SAM0F9E-DISPLAY3");
  EXPECT_EQ(seen.Monitors.front().Modes, tv.Modes);
  EXPECT_EQ(seen.Monitors.front().LastMode, tv.LastMode);

  SeenMonitor on = off;
  on.LastMode = DisplayMode{3840, 2160, 60};
  SeenMonitor desk = known(path("DEL41A8", 2), "DEL41A8-DISPLAY2");
  EXPECT_TRUE(noteMonitors(seen, {on, desk}));
  ASSERT_EQ(seen.Monitors.size(), 2u);
  EXPECT_EQ(seen.Monitors[0].LastMode, on.LastMode);
  EXPECT_EQ(seen.Monitors[1], desk);
  EXPECT_FALSE(noteMonitors(seen, {known("", "DISPLAY1")})) << "no identity, nothing noted";
}

}  // namespace
}  // namespace tessaview
