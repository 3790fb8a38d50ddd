// The Display IDs monitors keep and the monitor a member means, as tables.
#include "src/display/monitors_seen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessaview {
namespace {

using ::testing::ElementsAreArray;

// A monitor's device path: its hardware code and its target ID.
std::string path(const std::string& code, int target) {
  // The target is written after "000", so target 2 gives "#0002#", and two monitors with one code
  // on different targets get different paths.
  return "\\\\?\\DISPLAY#" + code + "#000" + std::to_string(target) +
         "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
}

// Gives the device name \\.\DISPLAY<n>, with its backslashes escaped in the literal.
std::string device(int n) { return "\\\\.\\DISPLAY" + std::to_string(n); }

// A monitor that is off on a graphics card whose sources are `own`.
MonitorToName offOnCard(const std::string& identity, std::vector<std::string> own) {
  // An empty device name marks the monitor as off, with no source of its own.
  MonitorToName monitor(identity, "");
  monitor.OwnDeviceNames = std::move(own);
  return monitor;
}

SeenMonitor known(const std::string& identity, const std::string& id) {
  SeenMonitor monitor;
  monitor.Identity = identity;
  monitor.DisplayID = id;
  return monitor;
}

// Each case gives the record, the monitors now connected with their device names, and the device
// name and ID that nameMonitors must give each, in the same order. An ID is a code, a dash and
// DISPLAY<n>. The number n is counted across all codes, so a number any ID holds is taken.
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
      // Two cards: DISPLAY1-2 are the first's, DISPLAY3-5 the second's.
      {"an off TV on the second card takes the lowest free device name of that card",
       {},
       {{panel, device(1)}, {desk, device(3)}, offOnCard(tv, {device(3), device(4), device(5)})},
       {device(1), device(3), device(4)},
       {"SIM0001-DISPLAY1", "DEL41A8-DISPLAY3", "SAM0F9E-DISPLAY4"}},
      {"an off TV whose ID names the other card's source takes one of its own card",
       {known(tv, "SAM0F9E-DISPLAY2")},
       {{panel, device(1)}, {desk, device(3)}, offOnCard(tv, {device(3), device(4), device(5)})},
       {device(1), device(3), device(4)},
       {"SIM0001-DISPLAY1", "DEL41A8-DISPLAY3", "SAM0F9E-DISPLAY2"}},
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
  // In the renumbered case the desk keeps DEL41A8-DISPLAY2 though it sits on device 3, while the
  // newcomer on device 2 gets DISPLAY2 under its own code. In the not-connected case the SAM0F9E
  // monitor on device 3 would get DISPLAY3. The record holds that number for the absent TV and the
  // panel holds 1, so it gets 2.
  for (const auto& c : cases) {
    const MonitorNames names = nameMonitors(c.now, MonitorsSeen{c.record});
    EXPECT_THAT(names.DeviceNames, ElementsAreArray(c.deviceNames)) << c.name;
    EXPECT_THAT(names.IDs, ElementsAreArray(c.ids)) << c.name;
  }
}

// A member ID is looked up in the record's Display IDs first. Failing that, the code before its
// DISPLAY<n> is matched against the path of each arranged monitor. The result is an index into the
// arrangement, or none when no monitor or more than one matches. desk's own ID is DISPLAY3, so the
// member DISPLAY2 finds it by its code alone.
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
  // The record knows desk's path under an ID that no arranged display uses, so only the record can
  // lead to desk through that ID.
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
  // The same monitor seen off under another ID, telling no name or modes, on the same day changes
  // nothing, so noteMonitors returns false and the record stays equal to tv.
  EXPECT_FALSE(noteMonitors(seen, {off})) << "nothing a user would miss changed";
  EXPECT_EQ(seen.Monitors.front(), tv);

  off.LastSeen = "2026-12-15";
  // A new day alone makes it return true, yet the first DisplayID, the modes and the last mode are
  // kept, since off tells none of them.
  EXPECT_TRUE(noteMonitors(seen, {off}));
  EXPECT_EQ(seen.Monitors.front().DisplayID, "SAM0F9E-DISPLAY3");
  EXPECT_EQ(seen.Monitors.front().Modes, tv.Modes);
  EXPECT_EQ(seen.Monitors.front().LastMode, tv.LastMode);

  SeenMonitor on = off;
  on.LastMode = DisplayMode{3840, 2160, 60};
  SeenMonitor desk = known(path("DEL41A8", 2), "DEL41A8-DISPLAY2");
  // A new last mode replaces the stored one, and desk, unknown until now, is appended after tv.
  EXPECT_TRUE(noteMonitors(seen, {on, desk}));
  ASSERT_EQ(seen.Monitors.size(), 2u);
  EXPECT_EQ(seen.Monitors[0].LastMode, on.LastMode);
  EXPECT_EQ(seen.Monitors[1], desk);
  EXPECT_FALSE(noteMonitors(seen, {known("", "DISPLAY1")})) << "no identity, nothing noted";
}

// A 128-byte EDID block: the header, the hardware code, the serial number
// and, when given, a serial-number descriptor.
std::vector<unsigned char> edidBlock(const std::string& code, std::uint32_t number,
                                     const std::string& serialText) {
  // The bytes follow the EDID layout: 0-7 are the header, 8-9 the manufacturer letters, 10-11 the
  // product code and 12-15 the serial number, and the descriptor at byte 72 runs for 18 bytes.
  std::vector<unsigned char> block(128, 0);
  // Only bytes 1-6 are set to 0xFF; bytes 0 and 7 stay zero, which completes the header.
  for (int i = 1; i < 7; ++i) block[i] = 0xFF;
  // Each of the first three letters becomes 1-26 in five bits: "DEL" gives (4<<10)|(5<<5)|12 =
  // 0x10AC, stored high byte first.
  const unsigned packed =
      ((code[0] - 'A' + 1) << 10) | ((code[1] - 'A' + 1) << 5) | (code[2] - 'A' + 1);
  block[8] = static_cast<unsigned char>(packed >> 8);
  block[9] = static_cast<unsigned char>(packed & 0xFF);
  // The rest of the code is read as hex, so "41A8" gives 0x41A8, stored low byte first as 0xA8
  // then 0x41; the serial number below is likewise stored low byte first.
  const unsigned product = static_cast<unsigned>(std::stoul(code.substr(3), nullptr, 16));
  block[10] = static_cast<unsigned char>(product & 0xFF);
  block[11] = static_cast<unsigned char>(product >> 8);
  for (int i = 0; i < 4; ++i) block[12 + i] = static_cast<unsigned char>(number >> (8 * i));
  if (!serialText.empty()) {
    // Tag 0xFF at byte 3 of the descriptor marks a serial-number text, which starts at byte 5 of
    // the descriptor.
    block[72 + 3] = 0xFF;
    std::size_t at = 72 + 5;
    for (char c : serialText) block[at++] = static_cast<unsigned char>(c);
    // The text ends with a line feed and is padded with spaces up to byte 90, where the descriptor
    // ends.
    block[at++] = 0x0A;
    while (at < 90) block[at++] = 0x20;
  }
  return block;
}

TEST(EdidIdentityTest, HardwareCodeAndSerialFromTheBlock) {
  // With a serial text the identity ends in that text; without one, a nonzero number is written in
  // decimal; with neither, the part after the last "#" is empty.
  EXPECT_EQ(edidIdentity(edidBlock("DEL41A8", 0, "7F3KQ23")), "EDID#DEL41A8#7F3KQ23");
  EXPECT_EQ(edidIdentity(edidBlock("DEL41A8", 12345, "")), "EDID#DEL41A8#12345");
  EXPECT_EQ(edidIdentity(edidBlock("SAM0F9E", 0, "")), "EDID#SAM0F9E#");
  std::vector<unsigned char> broken = edidBlock("SAM0F9E", 0, "");
  broken[0] = 1;
  EXPECT_EQ(edidIdentity(broken), "") << "no EDID header";
  EXPECT_EQ(edidIdentity({}), "");
}

// The code is what comes before the last "-DISPLAY", kept only when it is not empty and only
// digits follow; "A-DISPLAY1-DISPLAY3" thus gives "A-DISPLAY1", and a bare device name gives no
// code.
TEST(DisplayIdCodeTest, TheCodeBeforeTheLastDisplayNumber) {
  const std::pair<std::string, std::string> cases[] = {
      {"DEL41A8-DISPLAY2", "DEL41A8"},
      {"DEL41A8-DISPLAY12345", "DEL41A8"},
      {"A-DISPLAY1-DISPLAY3", "A-DISPLAY1"},
      {"DEL41A8-DISPLAY", ""},
      {"DEL41A8-DISPLAY2a", ""},
      {"-DISPLAY2", ""},
      {"DISPLAY2", ""},
      {"\\\\.\\DISPLAY2", ""},
      {"", ""},
  };
  for (const auto& [id, code] : cases) EXPECT_EQ(displayIdCode(id), code) << id;
}

TEST(NoteMonitorsTest, ARecordKeyedByDevicePathTakesTheEdidIdentity) {
  const std::string port1 = path("DEL41A8", 2);
  const std::string port2 = path("DEL41A8", 7);
  // The old record has the device path as its identity.
  MonitorsSeen seen{{known(port1, "DEL41A8-DISPLAY2")}};
  // Seen by its EDID the first time: the old record is found by its path.
  EXPECT_EQ(nameMonitors({{"EDID#DEL41A8#7F3KQ23", "", port1}}, seen).IDs[0], "DEL41A8-DISPLAY2");
  SeenMonitor now = known("EDID#DEL41A8#7F3KQ23", "DEL41A8-DISPLAY2");
  now.DevicePath = port1;
  now.Edid = now.Identity;
  // Noting the monitor with that path rekeys the single record to the EDID identity instead of
  // adding a second record.
  EXPECT_TRUE(noteMonitors(seen, {now}));
  ASSERT_EQ(seen.Monitors.size(), 1u);
  EXPECT_EQ(seen.Monitors[0].Identity, "EDID#DEL41A8#7F3KQ23");

  // On another port it is the same monitor.
  EXPECT_EQ(nameMonitors({{"EDID#DEL41A8#7F3KQ23", device(3), port2}}, seen).IDs[0],
            "DEL41A8-DISPLAY2");
  // A twin came: each is known by its port, the first keeping its record.
  EXPECT_EQ(seen.find(port2, port2), nullptr);
  now.Identity = port1;
  // The record is found through its stored DevicePath, since its identity is now the EDID one.
  EXPECT_EQ(seen.find(port1, port1), &seen.Monitors[0]);
  EXPECT_TRUE(noteMonitors(seen, {now}));
  // Noting the monitor under port1 gives the record the path back as its identity.
  EXPECT_EQ(seen.Monitors[0].Identity, port1);
}

}  // namespace
}  // namespace tessaview
