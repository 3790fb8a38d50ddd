#include "windows/display/connected_display.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace tessaview {
namespace {

using testing::FakeMode;
using testing::FakeMonitor;
using testing::FakeOutput;
using testing::FakePlatform;

constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kPrimary = DISPLAY_DEVICE_PRIMARY_DEVICE;

FakeOutput output(const std::string& name, DWORD flags, const std::string& monitorString,
                  const std::string& code, FakeMode mode) {
  FakeOutput o;
  o.deviceName = "\\\\.\\" + name;
  o.deviceString = "Test Graphics";
  o.stateFlags = flags;
  if (!monitorString.empty()) {
    o.monitor = FakeMonitor{monitorString,
                            "MONITOR\\" + code + "\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"};
  }
  o.current = mode;
  return o;
}

TEST(DisplayIdTest, FollowsTheMonitorHardwareCode) {
  const std::string full = "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";
  const std::string twoPieces = "MONITOR\\ABC";
  const std::string leading = "\\XYZ\\more";
  const std::string empty;
  const std::string noBackslash = "MONITOR";
  struct Case {
    std::string deviceName;
    const std::string* deviceId;
    std::string expected;
  } cases[] = {
      {"\\\\.\\DISPLAY2", &full, "ABC1234-DISPLAY2"},
      {"DISPLAY2", &full, "ABC1234-DISPLAY2"},          // no prefix to remove
      {"\\\\DISPLAY2", &full, "ABC1234-\\\\DISPLAY2"},  // not exactly the prefix
      {"\\\\.\\DISPLAY2", &twoPieces, "ABC-DISPLAY2"},
      {"\\\\.\\DISPLAY2", &leading, "XYZ-DISPLAY2"},
      {"\\\\.\\DISPLAY2", nullptr, "\\\\.\\DISPLAY2"},  // no monitor answered
      {"\\\\.\\DISPLAY2", &empty, "\\\\.\\DISPLAY2"},
      {"\\\\.\\DISPLAY2", &noBackslash, "\\\\.\\DISPLAY2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayIdFor(c.deviceName, c.deviceId), c.expected) << c.deviceName;
  }
}

TEST(EnumerateTest, ReadsEveryFieldOfAnAttachedDisplay) {
  FakePlatform platform;
  platform.outputs = {output("DISPLAY1", kAttached | kPrimary, "Dell U2720Q", "DEL4242",
                             {2560, 1440, 144, -2560, 10})};
  const auto displays = enumerateWindowsDisplays(platform, {});
  ASSERT_EQ(displays.size(), 1u);
  ConnectedDisplay expected;
  expected.ID = "DEL4242-DISPLAY1";
  expected.DeviceName = "\\\\.\\DISPLAY1";
  expected.Name = "Dell U2720Q";
  expected.Resolution = "2560x1440";
  expected.Width = 2560;
  expected.Height = 1440;
  expected.Hz = 144;
  expected.OriginX = -2560;
  expected.OriginY = 10;
  expected.Enabled = true;
  expected.IsMain = true;
  EXPECT_EQ(displays[0], expected);

  // Every record is fresh with its size set.
  for (const auto& q : platform.deviceQueries) EXPECT_EQ(q.recordSize, 840u);
  ASSERT_FALSE(platform.settingsQueries.empty());
  for (const auto& q : platform.settingsQueries) {
    EXPECT_EQ(q.recordSize, 220u);
    EXPECT_EQ(q.driverExtra, 0u);
  }
  // Two enumerations of an unchanged system agree.
  EXPECT_EQ(enumerateWindowsDisplays(platform, {}), displays);
}

TEST(EnumerateTest, NamesComeFromAliasesMonitorOrDeviceName) {
  FakePlatform platform;
  platform.outputs = {
      output("DISPLAY1", kAttached, "Panel A", "AAA0001", {1920, 1080, 60, 0, 0}),
      output("DISPLAY2", kAttached, "Panel B", "BBB0002", {1920, 1080, 60, 1920, 0}),
      output("DISPLAY3", kAttached, "Panel C", "CCC0003", {1920, 1080, 60, 3840, 0}),
      output("DISPLAY4", kAttached, "Generic PnP Monitor", "DDD0004", {1920, 1080, 60, 5760, 0}),
      output("DISPLAY5", kAttached, "Generic PnP Monitor", "EEE0005", {1920, 1080, 60, 7680, 0}),
      output("DISPLAY6", kAttached, "", "", {1920, 1080, 60, 9600, 0}),
  };
  platform.outputs[4].deviceString = "";  // no description of its own
  const AliasMap aliases = {
      {"AAA0001-DISPLAY1", "By ID"},
      {"\\\\.\\DISPLAY1", "By device name"},
      {"\\\\.\\DISPLAY2", "Only by device name"},
      {"CCC0003-DISPLAY3", ""},  // an empty alias counts as none
  };
  const auto displays = enumerateWindowsDisplays(platform, aliases);
  ASSERT_EQ(displays.size(), 6u);
  EXPECT_EQ(displays[0].Name, "By ID");
  EXPECT_EQ(displays[1].Name, "Only by device name");
  EXPECT_EQ(displays[2].Name, "Panel C");
  EXPECT_EQ(displays[3].Name, "Display 4 (DISPLAY4)");
  EXPECT_EQ(displays[4].Name, "DISPLAY5");
  EXPECT_EQ(displays[5].Name, "Display 6 (DISPLAY6)");
  EXPECT_EQ(displays[5].ID, "\\\\.\\DISPLAY6");  // no monitor: the device name
}

TEST(EnumerateTest, DisplayNumberCountsListedDisplaysNotOutputIndexes) {
  FakePlatform platform;
  platform.outputs = {
      output("DISPLAY1", kAttached, "Panel", "AAA0001", {1920, 1080, 60, 0, 0}),
      output("DISPLAY2", DISPLAY_DEVICE_MIRRORING_DRIVER | kAttached, "Mirror", "M", {}),
      output("DISPLAY3", 0, "", "", {}),  // neither attached nor a monitor: not listed
      output("DISPLAY4", 0, "Sleeping TV", "TV00004", {}),
      output("DISPLAY5", kAttached, "Generic PnP Monitor", "GEN0005", {1920, 1080, 60, 0, 0}),
  };
  platform.outputs[3].current.reset();
  platform.outputs[3].registry = FakeMode{1280, 720, 50, 100, 200};
  const auto displays = enumerateWindowsDisplays(platform, {});
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[1].Name, "Sleeping TV");
  EXPECT_FALSE(displays[1].Enabled);
  // The stored mode stands in when the current one does not answer.
  EXPECT_EQ(displays[1].Resolution, "1280x720");
  EXPECT_EQ(displays[1].Hz, 50);
  EXPECT_EQ(displays[1].OriginX, 100);
  EXPECT_EQ(displays[2].Name, "Display 3 (DISPLAY5)");
}

TEST(EnumerateTest, FillsDefaultsForMissingModeValues) {
  struct Case {
    std::optional<FakeMode> mode;
    std::string resolution;
    std::int64_t width, height, hz;
  } cases[] = {
      {FakeMode{0, 600, 75, 0, 0}, "1920x1080", 1920, 1080, 75},
      {FakeMode{800, 0, 60, 0, 0}, "800x0", 800, 0, 60},
      {FakeMode{1024, 768, 0, 0, 0}, "1024x768", 1024, 768, 60},
      {std::nullopt, "1920x1080", 1920, 1080, 60},  // both queries fail
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.outputs = {output("DISPLAY1", kAttached, "Panel", "AAA0001", {})};
    platform.outputs[0].current = c.mode;
    const auto displays = enumerateWindowsDisplays(platform, {});
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].Resolution, c.resolution);
    EXPECT_EQ(displays[0].Width, c.width);
    EXPECT_EQ(displays[0].Height, c.height);
    EXPECT_EQ(displays[0].Hz, c.hz);
    EXPECT_EQ(displays[0].OriginX, 0);
  }
}

TEST(EnumerateTest, MarksEnabledDisplaysSharingAnOrigin) {
  FakePlatform platform;
  platform.outputs = {
      output("DISPLAY1", kAttached, "A", "AAA0001", {1920, 1080, 60, 0, 0}),
      output("DISPLAY2", kAttached, "B", "BBB0002", {1920, 1080, 60, 0, 0}),
      output("DISPLAY3", kAttached, "C", "CCC0003", {1920, 1080, 60, 1920, 0}),
      output("DISPLAY4", 0, "D", "DDD0004", {1920, 1080, 60, 1920, 0}),
  };
  const auto displays = enumerateWindowsDisplays(platform, {});
  ASSERT_EQ(displays.size(), 4u);
  EXPECT_TRUE(displays[0].IsMirrored);
  EXPECT_TRUE(displays[1].IsMirrored);
  EXPECT_FALSE(displays[2].IsMirrored);  // the off display D does not count
  EXPECT_FALSE(displays[3].IsMirrored);
}

TEST(EnumerateTest, JudgesBuiltInPanels) {
  FakePlatform platform;
  platform.outputs = {
      output("DISPLAY1", kAttached, "Office Monitor", "AAA0001", {1920, 1080, 60, 0, 0}),
      output("DISPLAY2", kAttached, "INTEGRATED display", "BBB0002", {1920, 1080, 60, 1920, 0}),
      output("DISPLAY3", kAttached, "eDP Internal", "CCC0003", {1920, 1080, 60, 3840, 0}),
      output("DISPLAY4", kAttached, "Old Laptop", "DDD0004", {1920, 1080, 60, 5760, 0}),
  };
  // A "laptop" name counts at output index 0 only.
  const auto displays = enumerateWindowsDisplays(platform, {{"AAA0001-DISPLAY1", "PC / LAPTOP"}});
  ASSERT_EQ(displays.size(), 4u);
  EXPECT_TRUE(displays[0].IsBuiltIn);
  EXPECT_TRUE(displays[1].IsBuiltIn);
  EXPECT_TRUE(displays[2].IsBuiltIn);
  EXPECT_FALSE(displays[3].IsBuiltIn);
}

TEST(EnumerateTest, AsksForSixteenOutputsAtMostAndStopsAtTheFirstGap) {
  FakePlatform platform;
  for (int i = 0; i < 20; ++i) {
    platform.outputs.push_back(output("DISPLAY" + std::to_string(i + 1), kAttached, "M",
                                      "M" + std::to_string(i), {1920, 1080, 60, i * 1920, 0}));
  }
  EXPECT_EQ(enumerateWindowsDisplays(platform, {}).size(), 16u);
  for (const auto& q : platform.deviceQueries) EXPECT_LT(q.index, 16u);

  platform.outputs.resize(3);
  EXPECT_EQ(enumerateWindowsDisplays(platform, {}).size(), 3u);
  platform.outputs.clear();
  EXPECT_TRUE(enumerateWindowsDisplays(platform, {}).empty());
}

}  // namespace
}  // namespace tessaview
