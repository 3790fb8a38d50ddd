/*
 * Tests display enumeration against a fake platform. They cover the display id built from a
 * monitor's hardware code and its device name, which outputs are listed, and how a name is chosen
 * from aliases, monitor strings, friendly names or a numbered fallback. They also check mode
 * defaults and the mirrored and built-in flags. Each test fills FakePlatform::outputs, calls
 * enumerateWindowsDisplays with an alias map, and checks either the returned ConnectedDisplay
 * records or the queries the fake recorded.
 */
#include "src/display/connected_display.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace tessaview {
namespace {

using testing::FakeMode;
using testing::FakeMonitor;
using testing::FakeOutput;
using testing::FakePlatform;

// Short names for the two state flags the tests combine: kAttached puts an output on the desktop,
// which the tests read back as Enabled, and kPrimary marks it as the main display (IsMain).
constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kPrimary = DISPLAY_DEVICE_PRIMARY_DEVICE;

// Builds a fake output whose device name is the given name behind a
// backslash-backslash-dot-backslash prefix. Its monitor's device ID puts `code` second among the
// backslash-separated pieces, so `code` becomes the hardware code in the display id.
FakeOutput output(const std::string& name, DWORD flags, const std::string& monitorString,
                  const std::string& code, FakeMode mode) {
  FakeOutput o;
  o.deviceName = "\\\\.\\" + name;
  o.deviceString = "Test Graphics";
  o.stateFlags = flags;
  // An empty monitor string leaves the output with no monitor at all, which the tests use for
  // displays with no monitor and for unlisted outputs.
  if (!monitorString.empty()) {
    o.monitor = FakeMonitor{monitorString,
                            "MONITOR\\" + code + "\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"};
  }
  o.current = mode;
  return o;
}

// The id is "<hardware code>-<device name>", with the prefix removed only when the name starts
// with exactly that prefix. The code is the second backslash-separated piece of the device ID, so
// the leading-backslash case yields XYZ from an empty first piece. With no device ID, an empty
// one, or one without a backslash, the id is the device name unchanged, prefix included.
TEST(DisplayIdTest, FollowsTheMonitorHardwareCode) {
  const std::string full = "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";
  const std::string twoPieces = "MONITOR\\ABC";
  const std::string leading = "\\XYZ\\more";
  const std::string empty;
  const std::string noBackslash = "MONITOR";
  struct Case {
    std::string deviceName;
    // A null pointer stands for a monitor that gave no device ID, which is a different case from
    // an empty ID.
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

// Resolution is the text form "<width>x<height>", and the origin may be negative for a display
// placed left of or above the main one. Enabled comes from the attached flag and IsMain from the
// primary flag.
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
  // Without this assertion an empty list of settings queries would make the loop below pass
  // without checking anything.
  ASSERT_FALSE(platform.settingsQueries.empty());
  for (const auto& q : platform.settingsQueries) {
    EXPECT_EQ(q.recordSize, 220u);
    EXPECT_EQ(q.driverExtra, 0u);
  }
  // Two enumerations of an unchanged system agree.
  EXPECT_EQ(enumerateWindowsDisplays(platform, {}), displays);
}

// Name order as traced here: an alias under the display id beats one under the device name, and an
// empty alias is skipped. Next comes the monitor string, unless it is the generic one. Otherwise
// the fallback is "Display <n> (<name without prefix>)". An output with no description of its own
// gets just the bare name, as DISPLAY5 shows.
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
  // Clearing the adapter description is what turns DISPLAY5's fallback from the numbered form into
  // the bare device name.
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

// Mirroring-driver outputs are skipped even when attached, and so are outputs that are neither
// attached nor carry a monitor. An output that is off but has a monitor is listed as disabled. The
// number in the fallback name counts listed displays, so DISPLAY5 is listed third and named
// "Display 3".
TEST(EnumerateTest, DisplayNumberCountsListedDisplaysNotOutputIndexes) {
  FakePlatform platform;
  platform.outputs = {
      output("DISPLAY1", kAttached, "Panel", "AAA0001", {1920, 1080, 60, 0, 0}),
      output("DISPLAY2", DISPLAY_DEVICE_MIRRORING_DRIVER | kAttached, "Mirror", "M", {}),
      output("DISPLAY3", 0, "", "", {}),  // neither attached nor a monitor: not listed
      output("DISPLAY4", 0, "Sleeping TV", "TV00004", {}),
      output("DISPLAY5", kAttached, "Generic PnP Monitor", "GEN0005", {1920, 1080, 60, 0, 0}),
  };
  // With no current mode, the enumeration falls back to the registry mode, which supplies the off
  // display's size, refresh rate and origin.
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

// A zero width replaces both dimensions with 1920x1080 even when the height is nonzero, while a
// zero height alone is kept, giving "800x0". A zero refresh rate becomes 60. With no mode at all
// every default applies and the origin stays at zero.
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
  // Each case gets its own platform, so no case sees another's outputs or recorded queries.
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

// Two enabled displays at the same origin are both marked mirrored. D is off yet sits at C's
// origin, and it marks neither C nor itself.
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

// Built-in panels are found by the words "integrated" and "internal" in a display's name, matched
// regardless of case as the upper-case INTEGRATED shows. The alias here is what makes DISPLAY1
// built-in, while "Old Laptop" at output index 3 is not.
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

// The monitor's own name and its output technology, from the display-configuration
// queries, matched to the output by its source's GDI device name.
TEST(EnumerateTest, NamesAndBuiltInPanelsFromTheMonitorsEdid) {
  // The cases check that a friendly name replaces only the generic monitor string, and that an
  // alias or a real monitor string still wins over it. An off display gets no friendly name, and
  // an empty friendly name falls back to the numbered form. Internal and embedded DisplayPort or
  // UDI technologies mark a built-in panel, while HDMI and external DisplayPort do not.
  constexpr UINT32 kHdmi = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
  struct Case {
    std::string device;
    DWORD flags;
    std::string monitorString;
    std::string friendlyName;
    UINT32 technology;
    std::string name;
    bool builtIn;
  } cases[] = {
      {"DISPLAY1", kAttached, "Generic PnP Monitor", "DELL U2720Q", kHdmi, "DELL U2720Q", false},
      // An alias and a real monitor string still win.
      {"DISPLAY2", kAttached, "Generic PnP Monitor", "LG TV", kHdmi, "Couch", false},
      {"DISPLAY3", kAttached, "Samsung Odyssey", "ODYSSEY G9", kHdmi, "Samsung Odyssey", false},
      // Off: no active path, so no EDID name, and the numbering goes on as before.
      {"DISPLAY4", 0, "Generic PnP Monitor", "SONY TV", kHdmi, "Display 4 (DISPLAY4)", false},
      {"DISPLAY5", kAttached, "Generic PnP Monitor", "", kHdmi, "Display 5 (DISPLAY5)", false},
      {"DISPLAY6", kAttached, "Generic PnP Monitor", "", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL,
       "Display 6 (DISPLAY6)", true},
      {"DISPLAY7", kAttached, "Generic PnP Monitor", "B140HAN",
       DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED, "B140HAN", true},
      {"DISPLAY8", kAttached, "Generic PnP Monitor", "",
       DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED, "Display 8 (DISPLAY8)", true},
      {"DISPLAY9", kAttached, "Generic PnP Monitor", "U3415W",
       DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL, "U3415W", false},
  };
  FakePlatform platform;
  FakePlatform withoutQueries;
  // This platform fails the display-configuration queries, so the friendly names and technologies
  // should go unread.
  withoutQueries.displayConfigResult = ERROR_NOT_SUPPORTED;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Hardware codes run MON0001 upward, so the alias for MON0002-DISPLAY2 matches the second
    // case. Origins step by 1920, so no two displays share an origin.
    FakeOutput o = output(c.device, c.flags, c.monitorString, "MON000" + std::to_string(i + 1),
                          {1920, 1080, 60, static_cast<int>(i) * 1920, 0});
    // Without the queries the same output is listed exactly as before they existed.
    withoutQueries.outputs.push_back(o);
    // These members are set only after the copy went into withoutQueries, so those copies keep the
    // output exactly as the `output` helper built it.
    o.monitor->friendlyName = c.friendlyName;
    o.monitor->technology = c.technology;
    platform.outputs.push_back(o);
  }
  const AliasMap aliases{{"MON0002-DISPLAY2", "Couch"}};

  const auto displays = enumerateWindowsDisplays(platform, aliases);
  ASSERT_EQ(displays.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(displays[i].Name, cases[i].name) << cases[i].device;
    EXPECT_EQ(displays[i].IsBuiltIn, cases[i].builtIn) << cases[i].device;
  }

  // `before` keeps outputs with no friendly name. withoutQueries then gets an "Ignored" name and
  // the internal technology, and equal results show that failed queries leave those members
  // unread.
  FakePlatform before;
  before.outputs = withoutQueries.outputs;
  for (FakeOutput& o : withoutQueries.outputs) {
    o.monitor->friendlyName = "Ignored";
    o.monitor->technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL;
  }
  EXPECT_EQ(enumerateWindowsDisplays(withoutQueries, aliases),
            enumerateWindowsDisplays(before, aliases));
}

// The simulated displays answer the display-configuration queries from a
// state file's monitor members.
TEST(EnumerateTest, SimulatedDisplaysReportFriendlyNamesAndTechnology) {
  // The first monitor's large technology number reads back as the internal technology, as the
  // round trip below confirms, so it counts as built-in. Its empty friendly name leaves the
  // numbered fallback.
  SimulatedDisplays platform;
  ASSERT_TRUE(outputsFromJson(R"({"outputs": [
    {"deviceName": "\\\\.\\DISPLAY1", "deviceString": "GPU", "stateFlags": 5,
     "monitor": {"deviceString": "Generic PnP Monitor", "deviceID": "MONITOR\\BOE0900\\x\\1",
                 "friendlyName": "", "technology": 2147483648},
     "current": {"width": 1920, "height": 1200, "hz": 60, "x": 0, "y": 0}},
    {"deviceName": "\\\\.\\DISPLAY2", "deviceString": "GPU", "stateFlags": 1,
     "monitor": {"deviceString": "Generic PnP Monitor", "deviceID": "MONITOR\\GSM5B09\\x\\2",
                 "friendlyName": "LG ULTRAFINE"},
     "current": {"width": 3840, "height": 2160, "hz": 60, "x": 1920, "y": 0}}]})",
                              &platform.outputs)
                  .ok());
  const auto displays = enumerateWindowsDisplays(platform, {});
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].Name, "Display 1 (DISPLAY1)");
  EXPECT_TRUE(displays[0].IsBuiltIn);
  EXPECT_EQ(displays[1].Name, "LG ULTRAFINE");
  EXPECT_FALSE(displays[1].IsBuiltIn);  // technology absent: HDMI

  // Both members survive the state file's round trip.
  std::vector<SimulatedOutput> again;
  // The outputs are written to the state file's JSON and read back, so both members must survive
  // serialization; the absent technology comes back as HDMI.
  ASSERT_TRUE(outputsFromJson(outputsToJson(platform.outputs), &again).ok());
  EXPECT_EQ(again[0].monitor->technology, DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL);
  EXPECT_EQ(again[1].monitor->friendlyName, "LG ULTRAFINE");
  EXPECT_EQ(again[1].monitor->technology, DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI);
}

// Twenty outputs are offered but only sixteen are listed.
TEST(EnumerateTest, AsksForSixteenOutputsAtMostAndStopsAtTheFirstGap) {
  FakePlatform platform;
  for (int i = 0; i < 20; ++i) {
    platform.outputs.push_back(output("DISPLAY" + std::to_string(i + 1), kAttached, "M",
                                      "M" + std::to_string(i), {1920, 1080, 60, i * 1920, 0}));
  }
  EXPECT_EQ(enumerateWindowsDisplays(platform, {}).size(), 16u);
  // No query goes past index 15, so the cap limits the queries themselves and not just the result.
  for (const auto& q : platform.deviceQueries) EXPECT_LT(q.index, 16u);

  // With three outputs the fake stops answering after index 2 and enumeration ends there. An empty
  // list gives an empty result rather than an error.
  platform.outputs.resize(3);
  EXPECT_EQ(enumerateWindowsDisplays(platform, {}).size(), 3u);
  platform.outputs.clear();
  EXPECT_TRUE(enumerateWindowsDisplays(platform, {}).empty());
}

}  // namespace
}  // namespace tessaview
