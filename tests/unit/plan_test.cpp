/*
 * Tests for planPresetCommand, which rehearses a preset command against enumerated displays and
 * reports the result without changing any output. Each test builds a fake platform with three
 * outputs from desk() and enumerates them into ConnectedDisplay records. It then plans a command
 * and checks the predicted switch mode, the extend-first flag, the per-display changes, the
 * unmatched ids, the resulting display list and the errors. Every test also checks that the
 * platform recorded no change, so planning must only read. The helpers placed, sized and change
 * build expected values, and describe turns changes into comparable strings.
 */
#include "src/display/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using testing::FakeMode;
using testing::FakeOutput;
using testing::FakePlatform;
using testing::numberedOutput;

// Attached-to-desktop flag marking an output as on; the side panel below gets 0 and so is
// enumerated as switched off.
constexpr DWORD kOn = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;

// A desk monitor, main at (0,0); a TV to its right; a side panel that is off.
std::vector<FakeOutput> desk() {
  // The fields are width, height, refresh rate and desktop x and y: the TV starts at x 2560, where
  // the 2560-wide desk monitor ends, and the side panel sits at -1280, left of it.
  const FakeMode desk{2560, 1440, 144, 0, 0};
  const FakeMode tv{1920, 1080, 60, 2560, 0};
  return {numberedOutput(1, "Desk Monitor", kOn | DISPLAY_DEVICE_PRIMARY_DEVICE, desk),
          numberedOutput(2, "Samsung TV", kOn, tv),
          numberedOutput(3, "Side Panel", 0, FakeMode{1280, 1024, 75, -1280, 0})};
}

// IDs the enumeration gives the three outputs of desk(); they are used both as alias keys and
// inside the command segments.
const char kDesk[] = "MON0001-DISPLAY1";
const char kTv[] = "MON0002-DISPLAY2";
const char kSide[] = "MON0003-DISPLAY3";

// `display` as it would be listed at (x, y) with the given size, on or off
// and main or not.
ConnectedDisplay placed(ConnectedDisplay display, bool enabled, std::int64_t x, std::int64_t y,
                        bool main) {
  // The display arrives by value, so the caller's record stays as enumerated and only the returned
  // copy is moved or switched.
  display.Enabled = enabled;
  display.OriginX = x;
  display.OriginY = y;
  display.IsMain = main;
  return display;
}

ConnectedDisplay sized(ConnectedDisplay display, std::int64_t width, std::int64_t height) {
  display.Width = width;
  display.Height = height;
  // Resolution text is kept in step with the size so the record compares equal to the plan's
  // Result, e.g. 1920 and 1080 give "1920x1080".
  display.Resolution = std::to_string(width) + "x" + std::to_string(height);
  return display;
}

PlannedChange change(const ConnectedDisplay& d, bool enabled, std::int64_t x, std::int64_t y,
                     std::int64_t width, std::int64_t height, bool primary) {
  // Brace order follows PlannedChange: identity copied from the display, then on/off, origin, size
  // and whether it becomes primary.
  return {d.ID, d.DeviceName, d.Name, enabled, x, y, width, height, primary};
}

std::string describe(const PlannedChange& c) {
  // Flattens one change into a single line so a failing vector comparison prints every field of
  // each differing entry; a non-primary change ends with an empty field.
  return c.ID + "|" + c.DeviceName + "|" + c.Name + "|" + (c.Enabled ? "on" : "off") + "|" +
         std::to_string(c.OriginX) + "," + std::to_string(c.OriginY) + "|" +
         std::to_string(c.Width) + "x" + std::to_string(c.Height) + "|" +
         (c.Primary ? "primary" : "");
}

std::vector<std::string> describe(const std::vector<PlannedChange>& changes) {
  std::vector<std::string> lines;
  for (const PlannedChange& c : changes) lines.push_back(describe(c));
  return lines;
}

TEST(PlanPresetCommand, ForeseesExactlyWhatTheApplyWouldDo) {
  FakePlatform platform;
  platform.outputs = desk();
  // Renames the TV; the assertion below shows the alias is applied during enumeration.
  const AliasMap aliases = {{kTv, "Living Room TV"}};
  // Records come back in the order of desk(), which the three references below rely on.
  const std::vector<ConnectedDisplay> now = enumerateWindowsDisplays(platform, aliases);
  ASSERT_EQ(now.size(), 3u);
  const ConnectedDisplay& desk = now[0];
  const ConnectedDisplay& tv = now[1];
  const ConnectedDisplay& side = now[2];
  ASSERT_EQ(tv.Name, "Living Room TV");

  struct Case {
    const char* name;
    std::string command;
    std::optional<std::string> switchMode;
    bool extendFirst;
    std::vector<PlannedChange> changes;
    std::vector<std::string> unmatched;
    std::vector<ConnectedDisplay> result;
    std::vector<std::string> errors;
  };
  // Each segment of a command is a quoted "id:..." item followed by its settings.
  const std::string id = "\"id:";
  const Case cases[] = {
      {"switch word", "  @win:extend\n", "/extend", false, {}, {}, {}, {}},
      {"switch word to mirror", "@dynamic:mirror_all", "/clone", false, {}, {}, {}, {}},
      {"switch word for the laptop", "@dynamic:laptop_only", "/internal", false, {}, {}, {}, {}},
      {"switch word for the external", "@win:external", "/external", false, {}, {}, {}, {}},
      {"mirror shortcut",
       id + kDesk + "+" + kTv + " origin:(0,0)\"",
       "/clone",
       false,
       {},
       {},
       {},
       {}},
      {"two segments with extend first",
       id + kTv + " origin:(0,0)\" " + id + kDesk + " origin:(1920,0)\"",
       std::nullopt,
       true,
       {change(tv, true, 0, 0, 1920, 1080, true), change(desk, true, 1920, 0, 2560, 1440, false)},
       {},
       {placed(desk, true, 1920, 0, false), placed(tv, true, 0, 0, true), side},
       {}},
      {"a display that is off switched on, no primary away from x 0",
       id + kSide + " origin:(-1920,0)\" " + id + kDesk + " origin:(0,0)\"",
       std::nullopt,
       true,
       {change(side, true, -1920, 0, 1920, 1080, false),
        change(desk, true, 0, 0, 2560, 1440, false)},
       {},
       {desk, tv, placed(sized(side, 1920, 1080), true, -1920, 0, false)},
       {}},
      {"a member with no display left",
       id + kDesk + " origin:(0,0)\" " + id + kTv + " origin:(2560,0)\" " + id + kSide +
           " enabled:false\" \"id:GHOST origin:(4480,0)\"",
       std::nullopt,
       true,
       {change(desk, true, 0, 0, 2560, 1440, true), change(tv, true, 2560, 0, 1920, 1080, false),
        change(side, false, 0, 0, 0, 0, false)},
       {"GHOST"},
       {desk, tv, side},
       {}},
      {"an unknown member takes no display in its place",
       id + kDesk + " origin:(0,0)\" \"id:SPARE origin:(-1920,0)\"",
       std::nullopt,
       true,
       {change(desk, true, 0, 0, 2560, 1440, true)},
       {"SPARE"},
       {desk, tv, side},
       {}},
      {"a switched-off segment",
       id + kDesk + " origin:(0,0)\" " + id + kTv + " enabled:false\"",
       std::nullopt,
       true,
       {change(desk, true, 0, 0, 2560, 1440, true), change(tv, false, 2560, 0, 0, 0, false)},
       {},
       {desk, placed(tv, false, 2560, 0, false), side},
       {}},
      {"an origin out of range",
       id + kDesk + " origin:(0,0)\" " + id + kTv + " origin:(99999999999,0)\"",
       std::nullopt,
       false,
       {},
       {},
       {desk, tv, side},
       {"origin 99999999999,0 lies outside the desktop's -32768..32767; nothing was changed"}},
      {"text without segments",
       "@Win:Extend",
       std::nullopt,
       false,
       {},
       {},
       {desk, tv, side},
       {"the command names no display: \"@Win:Extend\""}},
  };
  // One platform serves every case, so each case also shows that the ones before it left the
  // outputs untouched.
  for (const Case& c : cases) {
    // Snapshot taken before planning so the comparison after it catches any output the plan
    // altered.
    const std::vector<FakeOutput> before = platform.snapshot();
    const PresetPlan plan = planPresetCommand(platform, c.command, now, aliases, {});
    EXPECT_EQ(plan.Switch, c.switchMode) << c.name;
    EXPECT_EQ(plan.ExtendFirst, c.extendFirst) << c.name;
    // Changes are compared through describe so each field is named in a failure.
    EXPECT_EQ(describe(plan.Changes), describe(c.changes)) << c.name;
    EXPECT_EQ(plan.Unmatched, c.unmatched) << c.name;
    EXPECT_EQ(plan.Result, c.result) << c.name;
    EXPECT_EQ(plan.Errors, c.errors) << c.name;
    // Nothing reached the displays.
    EXPECT_TRUE(platform.changes.empty()) << c.name;
    // Compares the serialized snapshots, so every field of every output has to match.
    EXPECT_EQ(outputsToJson(platform.snapshot()), outputsToJson(before)) << c.name;
  }
}

// The plan rehearses on the outputs as the queries read them: a change the
// system will refuse is refused only by the apply.
TEST(PlanPresetCommand, LeavesRefusalsToTheSystem) {
  FakePlatform platform;
  platform.outputs = desk();
  // Marks the TV's output as one the fake refuses to change; the plan below still reports no error
  // because it never asks the platform to apply anything.
  platform.outputs[1].refuse = -2;
  const std::vector<ConnectedDisplay> now = enumerateWindowsDisplays(platform, {});
  const PresetPlan plan = planPresetCommand(
      platform, "\"id:MON0002-DISPLAY2 origin:(0,0)\" \"id:MON0001-DISPLAY1 origin:(1920,0)\"", now,
      {}, {});
  EXPECT_TRUE(plan.Errors.empty());
  ASSERT_EQ(plan.Changes.size(), 2u);
  // The desk monitor (first in enumeration order) is moved to x 1920 and the TV to x 0, exactly as
  // the command says.
  EXPECT_EQ(plan.Result[0].OriginX, 1920);
  EXPECT_EQ(plan.Result[1].OriginX, 0);
  EXPECT_TRUE(platform.changes.empty());
}

// A platform that is no simulation, such as user32.dll: the plan reads its
// outputs through the display queries and never changes anything on it.
class QueriedOnly final : public Platform {
 public:
  // Keeps only a reference, so the FakePlatform passed in must outlive this wrapper.
  explicit QueriedOnly(FakePlatform& displays) : displays_(displays) {}
  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override {
    return displays_.EnumDisplayDevicesW(device, index, record, flags);
  }
  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override {
    return displays_.EnumDisplaySettingsExW(device, mode, record, flags);
  }
  // Change calls are forwarded as well, so any change the plan attempted would show up in
  // displays.changes, which the test expects to stay empty.
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    return displays_.ChangeDisplaySettingsExW(device, mode, flags);
  }
  LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) override {
    return displays_.GetDisplayConfigBufferSizes(flags, pathCount, modeCount);
  }
  LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                          UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                          DISPLAYCONFIG_TOPOLOGY_ID* topology) override {
    return displays_.QueryDisplayConfig(flags, pathCount, paths, modeCount, modes, topology);
  }
  LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) override {
    return displays_.DisplayConfigGetDeviceInfo(request);
  }
  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override {
    return displays_.SetDisplayConfig(pathCount, paths, modeCount, modes, flags);
  }
  LONG GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) override {
    return displays_.GetMonitorEdid(devicePath, block, size);
  }

 private:
  // The fake that actually holds the outputs; every override delegates to it unchanged.
  FakePlatform& displays_;
};

TEST(PlanPresetCommand, ReadsAPlatformOfTheSystemThroughItsQueries) {
  FakePlatform displays;
  displays.outputs = desk();
  QueriedOnly platform(displays);
  const std::vector<ConnectedDisplay> now = enumerateWindowsDisplays(platform, {});
  const std::string command =
      "\"id:MON0003-DISPLAY3 origin:(0,0)\" \"id:MON0001-DISPLAY1 origin:(1280,0)\" "
      "\"id:MON0002-DISPLAY2 enabled:false\"";
  // The same command is planned once through the forwarding wrapper and once on the fake itself;
  // the two plans must agree.
  const PresetPlan queried = planPresetCommand(platform, command, now, {}, {});
  const PresetPlan copied = planPresetCommand(displays, command, now, {}, {});
  EXPECT_EQ(describe(queried.Changes), describe(copied.Changes));
  EXPECT_EQ(queried.Result, copied.Result);
  ASSERT_EQ(queried.Result.size(), 3u);
  // The side panel, switched on at origin (0,0), becomes the main display.
  EXPECT_TRUE(queried.Result[2].IsMain);
  EXPECT_EQ(queried.Result[2].Hz, 75) << "the side panel keeps the rate stored for it";
  EXPECT_TRUE(displays.changes.empty());
}

}  // namespace
}  // namespace tessaview
