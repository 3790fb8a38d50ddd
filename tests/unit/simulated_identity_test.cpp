// How the simulated displays tell monitors apart, through the Platform calls:
// the target name's device path and EDID IDs, and the EDID block.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "src/base/unicode.h"
#include "src/sim/simulated_displays.h"
#include "src/sim/simulated_topology_form.h"

namespace tessaview {
namespace {

using nlohmann::json;

// Builds the topology from the JSON text as the state file would give it. It then replaces the
// displays' whole topology, so calling it again with an edited file changes what later queries
// see.
void load(SimulatedDisplays& displays, const json& file) {
  SimulatedTopology topology;
  const Status read = topologyFromJson(file.dump(), &topology);
  ASSERT_TRUE(read.ok()) << read.message();
  displays.topology = std::move(topology);
}

// The target name of every connected target, from the paths QDC_ALL_PATHS
// lists (each target once).
std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> targetNames(Platform& platform) {
  UINT32 pathCount = 0, modeCount = 0;
  EXPECT_EQ(platform.GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &pathCount, &modeCount), 0);
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
  EXPECT_EQ(platform.QueryDisplayConfig(QDC_ALL_PATHS, &pathCount, paths.data(), &modeCount,
                                        modes.data(), nullptr),
            0);
  std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> names;
  for (const DISPLAYCONFIG_PATH_INFO& p : paths) {
    DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    name.header.size = sizeof name;
    name.header.adapterId = p.targetInfo.adapterId;
    name.header.id = p.targetInfo.id;
    EXPECT_EQ(platform.DisplayConfigGetDeviceInfo(&name.header), 0);
    // QDC_ALL_PATHS lists a target once for each source it can join, so with two sources each
    // target comes twice; only the first name for each target id and adapter is kept.
    bool seen = false;
    for (const auto& n : names) {
      seen = seen || (n.header.id == name.header.id &&
                      n.header.adapterId.LowPart == name.header.adapterId.LowPart);
    }
    if (!seen) names.push_back(name);
  }
  return names;
}

// First asks with no buffer to learn the size, which must come back as 128 with
// ERROR_INSUFFICIENT_BUFFER, then reads the block into a buffer of exactly that size.
std::vector<BYTE> edidOf(Platform& platform, const WCHAR* devicePath) {
  UINT32 size = 0;
  EXPECT_EQ(platform.GetMonitorEdid(devicePath, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 128u);
  std::vector<BYTE> block(size);
  EXPECT_EQ(platform.GetMonitorEdid(devicePath, block.data(), &size), ERROR_SUCCESS);
  return block;
}

// Two targets on two sources. The desk monitor is on, with a serial of letters and digits and two
// modes. The TV is off, with a serial given as a JSON number and a name longer than an EDID text
// descriptor holds.
const json kMonitors = json::parse(R"({
  "sources": 2,
  "targets": [
    {"id": 1, "edid": "DEL41A8", "name": "Desk Monitor", "serial": "7F3KQ23",
     "modes": ["2560x1440@59.951", "1920x1080@60"],
     "path": {"source": 0, "width": 2560, "height": 1440}},
    {"id": 2, "edid": "SAM0F9E", "name": "A Very Long Television Name", "serial": 123456,
     "modes": ["3840x2160@60"]}
  ]
})");

TEST(SimulatedEdidTest, EachConnectedMonitorAnswersItsBlockByDevicePath) {
  SimulatedDisplays displays;
  load(displays, kMonitors);
  const std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> names = targetNames(displays);
  ASSERT_EQ(names.size(), 2u);

  // names[0] is the desk monitor and names[1] the TV, in the file's order.
  const std::vector<BYTE> desk = edidOf(displays, names[0].monitorDevicePath);
  ASSERT_EQ(desk.size(), 128u);
  // The fixed eight-byte EDID header.
  EXPECT_EQ(std::vector<BYTE>(desk.begin(), desk.begin() + 8),
            (std::vector<BYTE>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  // The last byte is set so that all 128 bytes sum to a multiple of 256.
  EXPECT_EQ(std::accumulate(desk.begin(), desk.end(), 0u) % 256, 0u) << "the checksum";
  // Bytes 8-11 read little-endian are the IDs the target name answers.
  EXPECT_EQ(desk[8] | desk[9] << 8, names[0].edidManufactureId);
  EXPECT_EQ(desk[10] | desk[11] << 8, names[0].edidProductCodeId);
  EXPECT_EQ(desk[10] | desk[11] << 8, 0x41A8);
  // Three letters packed five bits each: D=4, E=5, L=12 gives 0 00100 00101 01100, which is
  // 0x10AC, stored high byte first. So the little-endian read above answers 0xAC10 as the
  // manufacture ID.
  EXPECT_EQ(desk[8], 0x10) << "DEL packed, high byte first";
  EXPECT_EQ(desk[9], 0xAC);
  EXPECT_EQ(desk[12] | desk[13] | desk[14] | desk[15], 0) << "a serial with letters is no number";
  // Bytes 16 and 17 are the manufacture week and year; bytes 18 and 19 give EDID version 1.4.
  EXPECT_EQ(desk[16], 0);
  EXPECT_EQ(desk[17], 30);
  EXPECT_EQ(desk[18], 1);
  EXPECT_EQ(desk[19], 4);
  // Byte 126 counts the extension blocks; with zero, the block stays at 128 bytes.
  EXPECT_EQ(desk[126], 0) << "no extension";
  // The preferred mode's detailed timing: 2560x1440, blanking 160 and 45.
  EXPECT_EQ(desk[56] | (desk[58] >> 4) << 8, 2560);
  EXPECT_EQ(desk[59] | (desk[61] >> 4) << 8, 1440);
  // The pixel clock is in 10 kHz units: (2560+160)×(1440+45) = 2720×1485 = 4,039,200 pixels a
  // frame. Times 59.951 Hz that is 242,154,079 Hz, stored as 24,215.
  EXPECT_EQ(desk[54] | desk[55] << 8, 2720ull * 1485 * 59951 / 1000 / 10000);
  // The serial descriptor, then the name's, then dummies.
  EXPECT_EQ(desk[75], 0xFF);
  EXPECT_EQ(std::string(desk.begin() + 77, desk.begin() + 90), "7F3KQ23\n     ");
  EXPECT_EQ(desk[93], 0xFC);
  // "Desk Monitor" has 12 characters, so the newline takes the 13th byte and no padding follows.
  EXPECT_EQ(std::string(desk.begin() + 95, desk.begin() + 108), "Desk Monitor\n");
  // Tag 0x10 marks an unused descriptor.
  EXPECT_EQ(desk[111], 0x10);

  const std::vector<BYTE> tv = edidOf(displays, names[1].monitorDevicePath);
  ASSERT_EQ(tv.size(), 128u);
  EXPECT_EQ(std::accumulate(tv.begin(), tv.end(), 0u) % 256, 0u);
  // A serial given as a JSON number is stored in bytes 12-15, little-endian.
  EXPECT_EQ(tv[12] | tv[13] << 8 | tv[14] << 16 | tv[15] << 24, 123456) << "an all-digit serial";
  // A name longer than the 13 text bytes is cut short, with no newline.
  EXPECT_EQ(std::string(tv.begin() + 95, tv.begin() + 108), "A Very Long T") << "13 characters";
}

TEST(SimulatedEdidTest, AnUnknownPathOrASmallBufferIsRefused) {
  SimulatedDisplays displays;
  load(displays, kMonitors);
  const std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> names = targetNames(displays);
  ASSERT_FALSE(names.empty());
  BYTE block[128];
  // One byte short: the call refuses and writes back the size it needs.
  UINT32 size = 127;
  EXPECT_EQ(displays.GetMonitorEdid(names[0].monitorDevicePath, block, &size),
            ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 128u);
  size = sizeof block;
  // The same as the desk monitor's path except for the product code, so no target answers it.
  const WideText unknown =
      *toWide("\\\\?\\DISPLAY#DEL41A9#5&1f2e3d40&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
  EXPECT_EQ(displays.GetMonitorEdid(unknown.c_str(), block, &size), ERROR_FILE_NOT_FOUND);

  // A monitor unplugged has no block any more.
  json unplugged = kMonitors;
  // The TV's device path is taken from before the reload; once the TV is disconnected, nothing
  // answers that path.
  unplugged["targets"][1]["connected"] = false;
  load(displays, unplugged);
  size = sizeof block;
  EXPECT_EQ(displays.GetMonitorEdid(names[1].monitorDevicePath, block, &size),
            ERROR_FILE_NOT_FOUND);
}

// Two monitors of one model: on two ports of one adapter, with and without
// serials. Only the device path's port part and the serial tell them apart.
TEST(SimulatedIdentityTest, TwinsDifferByPortAndSerialAlone) {
  const struct {
    const char* name;
    // Null means the target gets no serial member.
    json first, second;  // the serials
    bool sameBlock;      // whether the EDID blocks are the same
  } cases[] = {
      {"without serials", nullptr, nullptr, true},
      {"with one serial shared", "ABC123", "ABC123", true},
      {"with serials of their own", "ABC123", "ABC124", false},
  };
  for (const auto& c : cases) {
    json file = json::parse(R"({"sources": 2, "targets": [
        {"id": 1, "edid": "DEL41A8", "technology": 10, "modes": ["2560x1440@60"],
         "path": {"source": 0, "width": 2560, "height": 1440}},
        {"id": 2, "edid": "DEL41A8", "technology": 10, "modes": ["2560x1440@60"],
         "path": {"source": 1, "x": 2560, "width": 2560, "height": 1440}}]})");
    if (!c.first.is_null()) file["targets"][0]["serial"] = c.first;
    if (!c.second.is_null()) file["targets"][1]["serial"] = c.second;
    SimulatedDisplays displays;
    load(displays, file);
    const std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> names = targetNames(displays);
    ASSERT_EQ(names.size(), 2u) << c.name;
    // The two paths differ only in the port part, UID4353 against UID4354.
    EXPECT_EQ(fromWide(names[0].monitorDevicePath, SIZE_MAX),
              "\\\\?\\DISPLAY#DEL41A8#5&1f2e3d40&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}")
        << c.name;
    EXPECT_EQ(fromWide(names[1].monitorDevicePath, SIZE_MAX),
              "\\\\?\\DISPLAY#DEL41A8#5&1f2e3d40&0&UID4354#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}")
        << c.name;
    // Two DisplayPort connectors on one adapter: numbered from 1.
    EXPECT_EQ(names[0].connectorInstance, 1u) << c.name;
    EXPECT_EQ(names[1].connectorInstance, 2u) << c.name;
    // The block holds the model, serial and name, so the twins' blocks are equal without serials
    // or with a shared one. Only distinct serials make them differ.
    EXPECT_EQ(edidOf(displays, names[0].monitorDevicePath) ==
                  edidOf(displays, names[1].monitorDevicePath),
              c.sameBlock)
        << c.name;
  }
}

// The same monitor moved to another port: another target, another device
// path, the same EDID block; GDI's monitor query gives the path on request.
TEST(SimulatedIdentityTest, TheSameMonitorOnAnotherPortHasAnotherDevicePath) {
  json file = kMonitors;
  SimulatedDisplays displays;
  load(displays, file);
  const std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> before = targetNames(displays);
  const std::vector<BYTE> block = edidOf(displays, before[0].monitorDevicePath);
  EXPECT_EQ(before[0].connectorInstance, 1u) << "both are HDMI, the file's default";

  // The file's port member replaces the port part of the device path.
  file["targets"][0]["port"] = "UID8448";
  load(displays, file);
  const std::vector<DISPLAYCONFIG_TARGET_DEVICE_NAME> after = targetNames(displays);
  EXPECT_EQ(fromWide(after[0].monitorDevicePath, SIZE_MAX),
            "\\\\?\\DISPLAY#DEL41A8#5&1f2e3d40&0&UID8448#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
  // The block follows the monitor, not the port, so it is unchanged.
  EXPECT_EQ(edidOf(displays, after[0].monitorDevicePath), block);
  UINT32 size = 128;
  BYTE old[128];
  // The device path from before the move no longer answers.
  EXPECT_EQ(displays.GetMonitorEdid(before[0].monitorDevicePath, old, &size), ERROR_FILE_NOT_FOUND);

  DISPLAY_DEVICEW monitor{};
  monitor.cb = sizeof monitor;
  const WideText output = *toWide("\\\\.\\DISPLAY1");
  // With no flags, DeviceID is the hardware-ID form, built from the EDID IDs.
  ASSERT_TRUE(displays.EnumDisplayDevicesW(output.c_str(), 0, &monitor, 0));
  EXPECT_EQ(fromWide(monitor.DeviceID, SIZE_MAX),
            "MONITOR\\DEL41A8\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001");
  // With EDD_GET_DEVICE_INTERFACE_NAME, the same call answers the device path that the target name
  // gives.
  ASSERT_TRUE(
      displays.EnumDisplayDevicesW(output.c_str(), 0, &monitor, EDD_GET_DEVICE_INTERFACE_NAME));
  EXPECT_EQ(fromWide(monitor.DeviceID, SIZE_MAX), fromWide(after[0].monitorDevicePath, SIZE_MAX));
}

}  // namespace
}  // namespace tessaview
