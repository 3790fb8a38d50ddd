// What real PCs add to the simulated topology, driven through the Platform
// calls on the two-GPU laptop of tests/data/laptop-two-gpus.json: two
// adapters, fractional rates, a scaled panel. Each case reads the state
// file's text, makes its calls and reads the result back from the text
// written after them.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/base/unicode.h"
#include "src/sim/simulated_config.h"
#include "src/sim/simulated_displays.h"
#include "src/sim/simulated_topology_form.h"
#include "tests/support/fake_env.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using nlohmann::json;

// The LUIDs answered for the laptop's two adapters, in the file's order; a LUID set in the file
// replaces these, as a test below shows.
constexpr LUID kIntel{73296, 0};
constexpr LUID kNvidia{73297, 0};

// The file is read again on each call, so every case edits its own copy. This version keeps
// settleMs.
json laptopFile() {
  return json::parse(
      testing::readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json"));
}

// The laptop with changes that settle at once, for the rules that are not
// about settling.
json laptop() {
  // Without settleMs, a change shows in the next query. The settling tests use laptopFile, where
  // the fake clock must advance 300 ms first.
  json file = laptopFile();
  file.erase("settleMs");
  return file;
}

// Parses the text as a state file would be read and replaces the whole topology. Loading again
// into the same displays therefore resets them to the new file.
void load(SimulatedDisplays& displays, const json& file) {
  SimulatedTopology topology;
  const Status read = topologyFromJson(file.dump(), &topology);
  ASSERT_TRUE(read.ok()) << read.message();
  displays.topology = std::move(topology);
}

// Gives the text a write would put in the state file, parsed back so that a test can check members
// or compare dumps taken before and after a refused call.
json written(SimulatedDisplays& displays) {
  return json::parse(stateToJson(displays.stateSnapshot()));
}

// One query's answer: the last call's result, plus the path and mode buffers.
struct Config {
  LONG result = 0;
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

// Asks for the sizes first, then queries into buffers of that size. If the size call fails, that
// error is returned with empty buffers.
Config query(Platform& platform, UINT32 flags) {
  Config c;
  UINT32 pathCount = 0, modeCount = 0;
  c.result = platform.GetDisplayConfigBufferSizes(flags, &pathCount, &modeCount);
  if (c.result != ERROR_SUCCESS) return c;
  c.paths.resize(pathCount);
  c.modes.resize(modeCount);
  c.result = platform.QueryDisplayConfig(flags, &pathCount, c.paths.data(), &modeCount,
                                         c.modes.data(), nullptr);
  return c;
}

// Passes every path and mode in the vectors, so entries appended by withTv or a case's edit go
// with the call.
LONG set(Platform& platform, Config& c, UINT32 flags) {
  return platform.SetDisplayConfig(static_cast<UINT32>(c.paths.size()), c.paths.data(),
                                   static_cast<UINT32>(c.modes.size()), c.modes.data(), flags);
}

// LUID has no equality operator, so both halves are compared.
bool sameLuid(const LUID& a, const LUID& b) {
  return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// A failed call is reported, but the zeroed record is still returned, so the test goes on.
DISPLAY_DEVICEW device(Platform& platform, const WCHAR* name, DWORD index, DWORD flags = 0) {
  DISPLAY_DEVICEW d{};
  d.cb = sizeof d;
  EXPECT_TRUE(platform.EnumDisplayDevicesW(name, index, &d, flags));
  return d;
}

// which is ENUM_CURRENT_SETTINGS or an index into the output's mode list; 1 is the second mode
// listed.
DEVMODEW settings(Platform& platform, const std::string& name, DWORD which) {
  DEVMODEW m{};
  m.dmSize = sizeof m;
  EXPECT_TRUE(platform.EnumDisplaySettingsExW(toWide(name)->c_str(), which, &m, 0)) << name;
  return m;
}

// Reads up to the terminating null of a fixed-size wide field.
std::string text(const WCHAR* field) { return fromWide(field, SIZE_MAX); }

// Applies the paths and modes exactly as supplied.
constexpr UINT32 kApply = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG;

// The active paths and modes with the TV added on `source` of `adapter` at
// (4480,0), running `mode`: its source mode and target mode appended.
Config withTv(Platform& platform, LUID adapter, UINT32 source, std::int64_t width,
              std::int64_t height, const TopologyRate& rate) {
  // The desk monitor's active path, last in the query, serves as the template, so fields not set
  // below keep its values.
  Config c = query(platform, QDC_ONLY_ACTIVE_PATHS);
  DISPLAYCONFIG_PATH_INFO tv = c.paths.back();
  tv.sourceInfo.adapterId = adapter;
  tv.sourceInfo.id = source;
  // The source mode and target mode are appended in that order, so their indices are the old mode
  // count and one more.
  tv.sourceInfo.modeInfoIdx = static_cast<UINT32>(c.modes.size());
  // The target is always the TV, NVIDIA target 2; only the source's adapter varies, which lets a
  // case put a source on the wrong adapter.
  tv.targetInfo.adapterId = kNvidia;
  tv.targetInfo.id = 2;
  tv.targetInfo.modeInfoIdx = static_cast<UINT32>(c.modes.size() + 1);
  tv.targetInfo.scaling = DISPLAYCONFIG_SCALING_IDENTITY;
  DISPLAYCONFIG_MODE_INFO sourceMode{};
  sourceMode.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
  sourceMode.adapterId = adapter;
  sourceMode.id = source;
  // Placed at x = 1920 + 2560 = 4480, just right of the panel's 1920-wide surface and the desk
  // monitor's 2560-wide one.
  sourceMode.sourceMode = {static_cast<UINT32>(width),
                           static_cast<UINT32>(height),
                           DISPLAYCONFIG_PIXELFORMAT_32BPP,
                           {4480, 0}};
  DISPLAYCONFIG_MODE_INFO targetMode{};
  targetMode.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
  targetMode.adapterId = kNvidia;
  targetMode.id = 2;
  targetMode.targetMode.targetVideoSignalInfo = signalOf(width, height, rate);
  c.paths.push_back(tv);
  c.modes.push_back(sourceMode);
  c.modes.push_back(targetMode);
  return c;
}

// Callers pass only text that parses, so the result is dereferenced unchecked.
TopologyRate rate(const char* text) { return *rateFromText(text, false); }

TEST(TwoAdaptersTest, GdiNumbersSourcesAcrossAdaptersAndPathsCarryTheirAdapter) {
  SimulatedDisplays displays;
  load(displays, laptop());
  // Outputs: three of the Intel adapter, then four of the NVIDIA one.
  for (DWORD i = 0; i < 7; ++i) {
    const DISPLAY_DEVICEW d = device(displays, nullptr, i);
    EXPECT_EQ(text(d.DeviceName), "\\\\.\\DISPLAY" + std::to_string(i + 1));
    EXPECT_EQ(text(d.DeviceString),
              i < 3 ? "Intel(R) UHD Graphics" : "NVIDIA GeForce RTX 4060 Laptop GPU");
  }
  DISPLAY_DEVICEW past{};
  past.cb = sizeof past;
  // Index 7 is one past the seventh output.
  EXPECT_FALSE(displays.EnumDisplayDevicesW(nullptr, 7, &past, 0));
  EXPECT_EQ(device(displays, nullptr, 3).StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)
      << "the desk monitor on the NVIDIA adapter's source 0";

  const Config active = query(displays, QDC_ONLY_ACTIVE_PATHS);
  ASSERT_EQ(active.result, ERROR_SUCCESS);
  ASSERT_EQ(active.paths.size(), 2u);
  // The panel's path is on Intel and the desk monitor's on NVIDIA; in each path the source and
  // target share an adapter.
  EXPECT_TRUE(sameLuid(active.paths[0].sourceInfo.adapterId, kIntel));
  EXPECT_TRUE(sameLuid(active.paths[1].sourceInfo.adapterId, kNvidia));
  EXPECT_TRUE(sameLuid(active.paths[1].targetInfo.adapterId, kNvidia));
  EXPECT_EQ(active.paths[1].sourceInfo.id, 0u) << "sources numbered on each adapter";
  EXPECT_EQ(active.paths[1].targetInfo.id, 1u);
  for (std::size_t i = 0; i < 2; ++i) {
    const LUID adapter = i == 0 ? kIntel : kNvidia;
    // Each path's source and target mode entries carry the path's adapter.
    EXPECT_TRUE(sameLuid(active.modes[active.paths[i].sourceInfo.modeInfoIdx].adapterId, adapter));
    EXPECT_TRUE(sameLuid(active.modes[active.paths[i].targetInfo.modeInfoIdx].adapterId, adapter));
  }
  DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
  // NVIDIA source 1 comes after Intel's three sources and NVIDIA's source 0, so its GDI name is
  // DISPLAY(3 + 1 + 1) = DISPLAY5.
  source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof source, kNvidia, 1};
  ASSERT_EQ(displays.DisplayConfigGetDeviceInfo(&source.header), ERROR_SUCCESS);
  EXPECT_EQ(text(source.viewGdiDeviceName), "\\\\.\\DISPLAY5");
  // A LUID that no adapter has is refused.
  source.header.adapterId = {1, 0};
  EXPECT_EQ(displays.DisplayConfigGetDeviceInfo(&source.header), ERROR_INVALID_PARAMETER);

  // Inactive paths join each target only to the other sources of its own adapter.
  const Config all = query(displays, QDC_ALL_PATHS);
  // First the two active paths. Then each target with the other sources of its adapter: the panel
  // with Intel 1 and 2, the desk monitor with NVIDIA 1-3. The TV, being off, joins all four NVIDIA
  // sources.
  ASSERT_EQ(all.paths.size(), 2u + 2u + 3u + 4u);
  for (std::size_t i = 2; i < all.paths.size(); ++i) {
    const DISPLAYCONFIG_PATH_INFO& p = all.paths[i];
    EXPECT_TRUE(sameLuid(p.sourceInfo.adapterId, p.targetInfo.adapterId)) << i;
    EXPECT_EQ(p.flags, 0u);
  }
  // Inactive paths follow the target order: the panel's at indices 2-3, the desk monitor's at 4-6,
  // and the TV's from 7 on.
  EXPECT_EQ(all.paths[2].targetInfo.id, 1u);
  EXPECT_EQ(all.paths[2].sourceInfo.id, 1u) << "the panel: Intel sources 1 and 2";
  EXPECT_EQ(all.paths[4].sourceInfo.id, 1u) << "the desk monitor: NVIDIA sources 1, 2, 3";
  EXPECT_EQ(all.paths[7].targetInfo.id, 2u) << "the TV: all four NVIDIA sources";
  EXPECT_EQ(all.paths[7].sourceInfo.id, 0u);

  // A LUID given in the file (a restart gives new ones) is the one answered.
  json moved = laptop();
  // Given as [low, high], so the answer is LowPart 99 and HighPart 1.
  moved["adapters"][1]["luid"] = {99, 1};
  load(displays, moved);
  EXPECT_EQ(query(displays, QDC_ONLY_ACTIVE_PATHS).paths[1].targetInfo.adapterId.LowPart, 99u);
  EXPECT_EQ(query(displays, QDC_ONLY_ACTIVE_PATHS).paths[1].targetInfo.adapterId.HighPart, 1);
}

TEST(TwoAdaptersTest, APathOnlyJoinsItsOwnAdapterAndAMirrorKeepsTheCloneLimit) {
  SimulatedDisplays unchanged;
  load(unchanged, laptop());
  // The state after an untouched load; each refused case must leave exactly this.
  const std::string before = written(unchanged).dump();
  const struct {
    const char* name;
    // Builds each case's configuration from a query of the displays under test.
    std::function<Config(Platform&)> config;
    LONG result;
  } cases[] = {
      {"the TV on a source of its own adapter",
       [](Platform& p) { return withTv(p, kNvidia, 1, 3840, 2160, rate("60")); }, ERROR_SUCCESS},
      {"the TV on a source of the other adapter",
       [](Platform& p) { return withTv(p, kIntel, 1, 3840, 2160, rate("60")); },
       ERROR_INVALID_PARAMETER},
      {"the TV mirroring the desk monitor: two on one source",
       [](Platform& p) {
         Config c = query(p, QDC_ONLY_ACTIVE_PATHS);
         // The TV's path is copied before the edits below, so both paths point at one source mode
         // entry. The size set there applies to both.
         DISPLAYCONFIG_PATH_INFO tv = c.paths[1];
         tv.targetInfo.id = 2;
         // Neither target gets a target mode or a rate, so only the shared 1920x1080 source
         // decides what each runs.
         tv.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         tv.targetInfo.refreshRate = {0, 0};
         tv.targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
         // Both at 1920x1080, which both offer.
         c.modes[c.paths[1].sourceInfo.modeInfoIdx].sourceMode.width = 1920;
         c.modes[c.paths[1].sourceInfo.modeInfoIdx].sourceMode.height = 1080;
         c.paths[1].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[1].targetInfo.refreshRate = {0, 0};
         c.paths[1].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
         c.paths.push_back(tv);
         return c;
       },
       ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    load(displays, laptop());
    Config config = c.config(displays);
    EXPECT_EQ(set(displays, config, kApply), c.result) << c.name;
    // A refused call must write nothing.
    if (c.result != ERROR_SUCCESS) {
      EXPECT_EQ(written(displays).dump(), before) << c.name;
    }
  }
  // The same mirror past a clone limit of 1.
  SimulatedDisplays displays;
  json limited = laptop();
  // With a clone limit of 1 on the NVIDIA adapter, two targets on one source are refused, and the
  // TV stays off.
  limited["adapters"][1]["cloneLimit"] = 1;
  load(displays, limited);
  // The mirror builder runs again on these displays, so its indices match their query.
  Config mirror = cases[2].config(displays);
  EXPECT_EQ(set(displays, mirror, kApply), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(written(displays)["targets"][2]["path"], nullptr);
}

TEST(TwoAdaptersTest, CloneShowsThePrimaryAdaptersTargetsAlone) {
  SimulatedDisplays displays;
  load(displays, laptop());
  // Clone is asked with no paths supplied.
  ASSERT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_CLONE),
            ERROR_SUCCESS);
  const json after = written(displays);
  // The panel is the primary: only Intel's targets, and it alone there.
  EXPECT_EQ(after["targets"][0]["path"]["source"], 0);
  EXPECT_EQ(after["targets"][1]["path"], nullptr);
  EXPECT_EQ(after["targets"][2]["path"], nullptr);
}

TEST(RefreshRateTest, EachViewAnswersTheRateItsWay) {
  SimulatedDisplays displays;
  load(displays, laptop());
  // The display configuration: the exact fraction, in the path and the mode.
  const Config active = query(displays, QDC_ONLY_ACTIVE_PATHS);
  const DISPLAYCONFIG_PATH_INFO& desk = active.paths[1];
  // The desk monitor runs at 143.912 Hz, answered as the exact fraction 143912/1000.
  EXPECT_EQ(desk.targetInfo.refreshRate.Numerator, 143912u);
  EXPECT_EQ(desk.targetInfo.refreshRate.Denominator, 1000u);
  const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal =
      active.modes[desk.targetInfo.modeInfoIdx].targetMode.targetVideoSignalInfo;
  EXPECT_EQ(signal.vSyncFreq.Numerator, 143912u);
  EXPECT_EQ(signal.vSyncFreq.Denominator, 1000u);
  // The line rate is 1485 lines a frame times the rate: 1485 × 143912 / 1000 = 213709.32, kept as
  // 213709. The pixel rate likewise multiplies 2720 × 1485 × 143912 / 1000 = 581,289,350.4, kept
  // as 581,289,350.
  EXPECT_EQ(signal.hSyncFreq.Numerator, 1485u * 143912u / 1000u) << "rounded down";
  EXPECT_EQ(signal.pixelRate, 2720ull * 1485ull * 143912ull / 1000ull);
  // GDI: the whole part, rounded down.
  EXPECT_EQ(settings(displays, "\\\\.\\DISPLAY4", ENUM_CURRENT_SETTINGS).dmDisplayFrequency, 143u);
  EXPECT_EQ(settings(displays, "\\\\.\\DISPLAY4", 1).dmDisplayFrequency, 59u) << "59.951";
  DISPLAYCONFIG_TARGET_PREFERRED_MODE preferred{};
  // The TV, NVIDIA target 2, prefers 60 Hz.
  preferred.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE, sizeof preferred,
                      kNvidia, 2};
  ASSERT_EQ(displays.DisplayConfigGetDeviceInfo(&preferred.header), ERROR_SUCCESS);
  EXPECT_EQ(preferred.targetMode.targetVideoSignalInfo.vSyncFreq.Numerator, 60u);

  // A GDI change asking 59 runs 59.951; one asking 60 at 2560x1440 is refused.
  DEVMODEW change = settings(displays, "\\\\.\\DISPLAY4", ENUM_CURRENT_SETTINGS);
  change.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION | DM_DISPLAYFREQUENCY;
  // At 2560x1440, asking 60 matches none of the desk monitor's rates and is refused; 59 matches
  // 59.951.
  change.dmDisplayFrequency = 60;
  const WideText desk4 = *toWide("\\\\.\\DISPLAY4");
  EXPECT_EQ(displays.ChangeDisplaySettingsExW(desk4.c_str(), &change, 0), DISP_CHANGE_BADMODE);
  change.dmDisplayFrequency = 59;
  EXPECT_EQ(displays.ChangeDisplaySettingsExW(desk4.c_str(), &change, 0), DISP_CHANGE_SUCCESSFUL);
  const json after = written(displays);
  // The path's rate is written as a decimal, as the mode list writes it. The list keeps its order,
  // with 143.912 first.
  EXPECT_EQ(after["targets"][1]["path"]["hz"], "59.951") << "written as the mode writes it";
  EXPECT_EQ(after["targets"][1]["modes"][0], "2560x1440@143.912") << "modes as read";
  // The configuration query then answers the new rate exactly.
  EXPECT_EQ(query(displays, QDC_ONLY_ACTIVE_PATHS).paths[1].targetInfo.refreshRate.Numerator,
            59951u);
}

TEST(RefreshRateTest, ASuppliedRateMustBeOneTheTargetHas) {
  // 120000/2002 reduces to 60000/1001 and is written reduced. 59.94 misses 60000/1001 (59.94006)
  // and is refused unless changes are allowed. 59.98 lies 0.04 from 59.94006 but 0.02 from 60, so
  // it gets 60. 60030/1001 is exactly 30/1001 from both 60000/1001 and 60060/1001 (that is, 60);
  // the tie goes to the higher rate.
  const struct {
    const char* name;
    TopologyRate asked;
    UINT32 flags;
    LONG result;
    json hz;  // the TV's rate written after
  } cases[] = {
      {"the exact fraction", rate("60000/1001"), kApply, ERROR_SUCCESS, "60000/1001"},
      {"the same fraction otherwise written", rate("120000/2002"), kApply, ERROR_SUCCESS,
       "60000/1001"},
      {"59.94 is not 60000/1001", rate("59.94"), kApply, ERROR_BAD_CONFIGURATION, nullptr},
      {"59.94, changes allowed: the nearest", rate("59.94"), kApply | SDC_ALLOW_CHANGES,
       ERROR_SUCCESS, "60000/1001"},
      {"59.98, changes allowed: the nearest", rate("59.98"), kApply | SDC_ALLOW_CHANGES,
       ERROR_SUCCESS, 60},
      {"halfway, changes allowed: the higher", rate("60030/1001"), kApply | SDC_ALLOW_CHANGES,
       ERROR_SUCCESS, 60},
      {"halfway, changes not allowed", rate("60030/1001"), kApply, ERROR_BAD_CONFIGURATION,
       nullptr},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    load(displays, laptop());
    Config config = withTv(displays, kNvidia, 1, 3840, 2160, c.asked);
    EXPECT_EQ(set(displays, config, c.flags), c.result) << c.name;
    const json tv = written(displays)["targets"][2];
    // After a refusal the TV's path is written as null; otherwise its rate is written as a
    // fraction string, or as a number when whole.
    if (c.hz.is_null()) {
      EXPECT_EQ(tv["path"], nullptr) << c.name;
    } else {
      EXPECT_EQ(tv["path"]["hz"], c.hz) << c.name;
    }
  }
}

TEST(ScaledPanelTest, EachViewAnswersTheSurfaceAndTheModeItsWay) {
  SimulatedDisplays displays;
  load(displays, laptop());
  const Config active = query(displays, QDC_ONLY_ACTIVE_PATHS);
  const DISPLAYCONFIG_PATH_INFO& panel = active.paths[0];
  // The panel shows a 1920x1200 surface scaled, keeping its aspect ratio, into a 2560x1600 mode at
  // 165 Hz. The desk monitor runs its surface unscaled.
  EXPECT_EQ(panel.targetInfo.scaling, DISPLAYCONFIG_SCALING_ASPECTRATIOCENTEREDMAX);
  EXPECT_EQ(active.paths[1].targetInfo.scaling, DISPLAYCONFIG_SCALING_IDENTITY);
  EXPECT_EQ(active.modes[panel.sourceInfo.modeInfoIdx].sourceMode.width, 1920u);
  const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& runs =
      active.modes[panel.targetInfo.modeInfoIdx].targetMode.targetVideoSignalInfo;
  EXPECT_EQ(runs.activeSize.cx, 2560u);
  EXPECT_EQ(runs.vSyncFreq.Numerator, 165u);

  // GDI: the surface, and a mode list of the panel's modes, then each
  // desktop size at every whole-number rate of the preferred size.
  const DEVMODEW current = settings(displays, "\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS);
  // GDI answers the surface size together with the running mode's rate.
  EXPECT_EQ(current.dmPelsWidth, 1920u);
  EXPECT_EQ(current.dmDisplayFrequency, 165u);
  std::vector<std::string> listed;
  // Walks the mode indices until the call fails.
  for (DWORD i = 0;; ++i) {
    DEVMODEW m{};
    m.dmSize = sizeof m;
    if (!displays.EnumDisplaySettingsExW(toWide("\\\\.\\DISPLAY1")->c_str(), i, &m, 0)) break;
    listed.push_back(std::to_string(m.dmPelsWidth) + "x" + std::to_string(m.dmPelsHeight) + "@" +
                     std::to_string(m.dmDisplayFrequency));
  }
  // First the panel's two 2560x1600 modes, then each smaller desktop size at both of their whole
  // rates, 59 and 165, larger sizes first.
  EXPECT_EQ(listed, (std::vector<std::string>{"2560x1600@59", "2560x1600@165", "1920x1200@59",
                                              "1920x1200@165", "1280x800@59", "1280x800@165"}));

  // A GDI change to another desktop size scales it at that rate.
  DEVMODEW change = current;
  change.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION | DM_DISPLAYFREQUENCY;
  change.dmPelsWidth = 1280;
  change.dmPelsHeight = 800;
  // Asking for 59 keeps the panel at 2560x1600 with the rate whose whole part is 59, 59.972, while
  // the surface becomes 1280x800.
  change.dmDisplayFrequency = 59;
  ASSERT_EQ(displays.ChangeDisplaySettingsExW(toWide("\\\\.\\DISPLAY1")->c_str(), &change, 0),
            DISP_CHANGE_SUCCESSFUL);
  // The written path keeps the surface size and the running mode apart.
  const json path = written(displays)["targets"][0]["path"];
  EXPECT_EQ(path["width"], 1280);
  EXPECT_EQ(path["mode"], "2560x1600@59.972");
}

TEST(ScaledPanelTest, ASuppliedScaledPairNeedsADesktopSizeAndScaling) {
  const struct {
    const char* name;
    std::function<void(Config&)> edit;
    LONG result;
  } cases[] = {
      {"as queried", [](Config&) {}, ERROR_SUCCESS},
      {"scaling preferred",
       [](Config& c) { c.paths[0].targetInfo.scaling = DISPLAYCONFIG_SCALING_PREFERRED; },
       ERROR_SUCCESS},
      {"scaling identity",
       [](Config& c) { c.paths[0].targetInfo.scaling = DISPLAYCONFIG_SCALING_IDENTITY; },
       ERROR_INVALID_PARAMETER},
      {"a surface no desktop size",
       [](Config& c) {
         // 1600x1000 is not one of the panel's desktop sizes.
         c.modes[c.paths[0].sourceInfo.modeInfoIdx].sourceMode.width = 1600;
         c.modes[c.paths[0].sourceInfo.modeInfoIdx].sourceMode.height = 1000;
       },
       ERROR_INVALID_PARAMETER},
      {"no target mode, a desktop size: the preferred size",
       [](Config& c) {
         // With no target mode, a rate of 165/1 and a desktop-size surface, the panel takes its
         // preferred size.
         c.paths[0].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[0].targetInfo.refreshRate = {165, 1};
       },
       ERROR_SUCCESS},
  };
  // Every case leaves the panel running 2560x1600@165: a refusal writes nothing, and each accepted
  // edit keeps that mode.
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    load(displays, laptop());
    Config config = query(displays, QDC_ONLY_ACTIVE_PATHS);
    c.edit(config);
    EXPECT_EQ(set(displays, config, kApply), c.result) << c.name;
    EXPECT_EQ(written(displays)["targets"][0]["path"]["mode"], "2560x1600@165") << c.name;
  }
}

// Each session through every kind of call: what the queries answer, and
// that a change through either interface is refused with nothing changed.
TEST(SessionTest, EachSessionAnswersAsWindowsDoes) {
  const struct {
    const char* session;
    LONG sizes;     // GetDisplayConfigBufferSizes
    UINT32 paths;   // the paths it counts
    LONG query;     // QueryDisplayConfig
    LONG set;       // SetDisplayConfig, validate or apply
    LONG change;    // a GDI change call
    DWORD outputs;  // how many outputs GDI lists
    const char* monitor;
  } cases[] = {
      {"console", ERROR_SUCCESS, 2, ERROR_SUCCESS, ERROR_SUCCESS, DISP_CHANGE_SUCCESSFUL, 7,
       "Internal Display"},
      {"locked", ERROR_SUCCESS, 2, ERROR_SUCCESS, ERROR_ACCESS_DENIED, DISP_CHANGE_FAILED, 7,
       "Internal Display"},
      {"remote", ERROR_ACCESS_DENIED, 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
       DISP_CHANGE_FAILED, 1, "Remote Display"},
      {"service", ERROR_SUCCESS, 0, ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED,
       DISP_CHANGE_FAILED, 1, "Remote Display"},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    json file = laptop();
    // Each case sets its session in the file, then loads it into fresh displays.
    file["session"] = c.session;
    load(displays, file);
    const std::string before = written(displays).dump();
    // Both counts start at 99, so a successful call shows that it set them.
    UINT32 paths = 99, modes = 99;
    EXPECT_EQ(displays.GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes), c.sizes)
        << c.session;
    if (c.sizes == ERROR_SUCCESS) {
      EXPECT_EQ(paths, c.paths) << c.session;
    }
    // Eight of each is more than the two active paths need.
    std::vector<DISPLAYCONFIG_PATH_INFO> pathBuffer(8);
    std::vector<DISPLAYCONFIG_MODE_INFO> modeBuffer(8);
    paths = 8;
    modes = 8;
    EXPECT_EQ(displays.QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, pathBuffer.data(), &modes,
                                          modeBuffer.data(), nullptr),
              c.query)
        << c.session;
    EXPECT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_VALIDATE | SDC_TOPOLOGY_EXTEND),
              c.set)
        << c.session;
    // The apply with SDC_TOPOLOGY_INTERNAL is the only call here that changes the console's
    // arrangement.
    EXPECT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_INTERNAL),
              c.set)
        << c.session;

    DWORD outputs = 0;
    DISPLAY_DEVICEW d{};
    d.cb = sizeof d;
    while (displays.EnumDisplayDevicesW(nullptr, outputs, &d, 0)) ++outputs;
    EXPECT_EQ(outputs, c.outputs) << c.session;
    // The monitor on DISPLAY1; the remote and service sessions answer a remote monitor.
    const DISPLAY_DEVICEW monitor = device(displays, toWide("\\\\.\\DISPLAY1")->c_str(), 0);
    EXPECT_EQ(text(monitor.DeviceString), c.monitor) << c.session;
    const DEVMODEW current = settings(displays, "\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS);
    // The console applied the panel alone, at its preferred mode.
    EXPECT_EQ(current.dmPelsWidth, c.set == ERROR_SUCCESS ? 2560u : 1920u) << c.session;
    // On the console, the internal topology ran the panel at its preferred 2560x1600. When locked,
    // the file's 1920x1200 stays. With one output (remote, service), 1920x1080.
    EXPECT_EQ(current.dmPelsHeight, c.set == ERROR_SUCCESS ? 1600u
                                    : c.outputs == 1       ? 1080u
                                                           : 1200u)
        << c.session;

    DEVMODEW change = current;
    change.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION;
    change.dmPelsWidth = 1280;
    change.dmPelsHeight = 800;
    const WideText first = *toWide("\\\\.\\DISPLAY1");
    // A pending change, then a commit with nulls; in the sessions that deny changes, both calls
    // are refused.
    EXPECT_EQ(displays.ChangeDisplaySettingsExW(first.c_str(), &change, CDS_NORESET), c.change)
        << c.session;
    EXPECT_EQ(displays.ChangeDisplaySettingsExW(nullptr, nullptr, 0), c.change) << c.session;
    if (c.change != DISP_CHANGE_SUCCESSFUL) {
      // Compared with the state read before any call, including the topology calls above.
      EXPECT_EQ(written(displays).dump(), before) << c.session << ": nothing changed";
    }
  }
}

// Displays whose state file another process replaces when a test says so.
class Replaceable final : public SimulatedDisplays {
 public:
  using SimulatedDisplays::SimulatedDisplays;
  // A state set here is handed out once, at the next check, and then cleared.
  std::optional<SimulatedState> next;

 protected:
  std::optional<SimulatedState> replacedState() override {
    return std::exchange(next, std::nullopt);
  }
};

// Parses a whole state file's text. A parse failure marks the test, and a default state is
// returned.
SimulatedState stateOf(const json& file) {
  SimulatedState state;
  EXPECT_TRUE(stateFromJson(file.dump(), &state).ok());
  return state;
}

// The desk monitor's active path as the configuration query answers it:
// "<width>x<height> available|unavailable", or "off".
std::string deskPath(Platform& platform) {
  const Config c = query(platform, QDC_ONLY_ACTIVE_PATHS);
  for (const DISPLAYCONFIG_PATH_INFO& p : c.paths) {
    // Skips every path but NVIDIA target 1, the desk monitor.
    if (!sameLuid(p.targetInfo.adapterId, kNvidia) || p.targetInfo.id != 1) continue;
    // The size comes from the path's source mode, and availability from its target.
    const DISPLAYCONFIG_SOURCE_MODE& m = c.modes[p.sourceInfo.modeInfoIdx].sourceMode;
    return std::to_string(m.width) + "x" + std::to_string(m.height) +
           (p.targetInfo.targetAvailable ? " available" : " unavailable");
  }
  return "off";
}

TEST(SettlingTest, AChangeShowsOnlyAfterSettleMsOnTheProcesssClock) {
  testing::FakeEnv env;
  Replaceable displays(env);
  load(displays, laptopFile());
  // The desk monitor's current settings serve as the base for each change.
  DEVMODEW change = settings(displays, "\\\\.\\DISPLAY4", ENUM_CURRENT_SETTINGS);
  change.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION;
  change.dmPelsWidth = 1920;
  change.dmPelsHeight = 1080;
  ASSERT_EQ(displays.ChangeDisplaySettingsExW(toWide("\\\\.\\DISPLAY4")->c_str(), &change, 0),
            DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(written(displays)["targets"][1]["path"]["width"], 1920) << "written at once";
  // The clock stands still: the arrangement before, the touched path unavailable.
  EXPECT_EQ(deskPath(displays), "2560x1440 unavailable");
  EXPECT_EQ(settings(displays, "\\\\.\\DISPLAY4", ENUM_CURRENT_SETTINGS).dmPelsWidth, 2560u);
  EXPECT_EQ(query(displays, QDC_ONLY_ACTIVE_PATHS).paths[0].targetInfo.targetAvailable, 1)
      << "the panel was not touched";
  // The laptop file's settling takes 300 ms: after 299 ms the old arrangement still shows, and one
  // more millisecond shows the new one.
  env.monotonic += std::chrono::milliseconds(299);
  EXPECT_EQ(deskPath(displays), "2560x1440 unavailable");
  env.monotonic += std::chrono::milliseconds(1);
  EXPECT_EQ(deskPath(displays), "1920x1080 available");
  EXPECT_EQ(settings(displays, "\\\\.\\DISPLAY4", ENUM_CURRENT_SETTINGS).dmPelsWidth, 1920u);

  // A further change while one settles is made on the new arrangement.
  change.dmPelsWidth = 2560;
  change.dmPelsHeight = 1440;
  ASSERT_EQ(displays.ChangeDisplaySettingsExW(toWide("\\\\.\\DISPLAY4")->c_str(), &change, 0),
            DISP_CHANGE_SUCCESSFUL);
  // The first change has settled by now. The second change shows its settled 1920x1080,
  // unavailable again, while the new change settles.
  EXPECT_EQ(deskPath(displays), "1920x1080 unavailable");
  change.dmPelsWidth = 1920;
  change.dmPelsHeight = 1080;
  // A third change before the second settles; the written file holds only the latest.
  change.dmPosition.x = 1920;
  ASSERT_EQ(displays.ChangeDisplaySettingsExW(toWide("\\\\.\\DISPLAY4")->c_str(), &change, 0),
            DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(written(displays)["targets"][1]["path"]["width"], 1920);

  // A replaced file, read again, ends the settling.
  json replaced = laptopFile();
  replaced["targets"][1]["path"]["x"] = 2000;
  // The replaced state is read at the next query. It shows its own arrangement at once, available,
  // with nothing left settling.
  displays.next = stateOf(replaced);
  EXPECT_EQ(deskPath(displays), "2560x1440 available");
}

TEST(SettlingTest, AnUnpluggedMonitorStaysOnUnavailableUntilItSettles) {
  testing::FakeEnv env;
  Replaceable displays(env);
  load(displays, laptopFile());
  json unplugged = laptopFile();
  unplugged["targets"][1]["connected"] = false;
  unplugged["targets"][1]["path"] = nullptr;
  // Unplugging comes through a replaced state, read at the next query.
  displays.next = stateOf(unplugged);
  // The desk monitor keeps its last size, unavailable, until the settling time passes.
  EXPECT_EQ(deskPath(displays), "2560x1440 unavailable");
  env.monotonic += std::chrono::milliseconds(300);
  EXPECT_EQ(deskPath(displays), "off");

  // Without settleMs the change shows at once.
  const json instant = laptop();
  // Reloading the same object with a file without settleMs makes the unplug show at once.
  load(displays, instant);
  displays.next = stateOf([&] {
    json j = instant;
    j["targets"][1]["connected"] = false;
    j["targets"][1]["path"] = nullptr;
    return j;
  }());
  EXPECT_EQ(deskPath(displays), "off");
}

// "<adapter>/<target>: s<source> <w>x<h> at (<x>,<y>)" for each target on,
// from the file written, in the file's order.
std::string onTargets(SimulatedDisplays& displays) {
  std::string out;
  const json file = written(displays);
  for (const json& t : file["targets"]) {
    if (t["path"].is_null()) continue;
    const json& p = t["path"];
    // Each value is dumped as JSON, so the numbers show bare.
    out += t["adapter"].dump() + "/" + t["id"].dump() + ": s" + p["source"].dump() + " " +
           p["width"].dump() + "x" + p["height"].dump() + " at (" + p["x"].dump() + "," +
           p["y"].dump() + ")\n";
  }
  return out;
}

// The arrangement that the laptop file's database records: the panel at 1920x1200 on source 0, and
// the desk monitor right of it.
const char kRecordedExtend[] = "0/1: s0 1920x1200 at (0,0)\n1/1: s0 2560x1440 at (1920,0)\n";

TEST(DatabaseTest, ATopologyCallRestoresWhatIsRecordedForTheConnectedTargets) {
  // Without a usable entry, every connected target turns on from left to right. The panel is at 0,
  // the desk monitor at 2560 (the panel's width), and the TV at 2560 + 2560 = 5120, on NVIDIA
  // source 1 because source 0 is the desk monitor's. Internal keeps only the panel, on its current
  // source and size.
  const struct {
    const char* name;
    std::function<void(json&)> edit;
    UINT32 flags;
    const char* after;
  } cases[] = {
      {"extend, recorded: the TV stays off", [](json&) {}, SDC_TOPOLOGY_EXTEND, kRecordedExtend},
      {"extend, nothing recorded: every target on", [](json& f) { f.erase("database"); },
       SDC_TOPOLOGY_EXTEND,
       "0/1: s1 2560x1600 at (0,0)\n1/1: s0 2560x1440 at (2560,0)\n1/2: s1 3840x2160 at "
       "(5120,0)\n"},
      {"the entry of another set of targets", [](json& f) { f["database"][0]["targets"].erase(1); },
       SDC_TOPOLOGY_EXTEND,
       "0/1: s1 2560x1600 at (0,0)\n1/1: s0 2560x1440 at (2560,0)\n1/2: s1 3840x2160 at "
       "(5120,0)\n"},
      {"an entry that breaks a rule is ignored",
       [](json& f) { f["database"][0]["paths"][1]["hz"] = 75; }, SDC_TOPOLOGY_EXTEND,
       "0/1: s1 2560x1600 at (0,0)\n1/1: s0 2560x1440 at (2560,0)\n1/2: s1 3840x2160 at "
       "(5120,0)\n"},
      {"the database's current: the last entry, whatever its kind", [](json&) {},
       SDC_USE_DATABASE_CURRENT, kRecordedExtend},
      {"internal has no entry", [](json&) {}, SDC_TOPOLOGY_INTERNAL,
       "0/1: s1 2560x1600 at (0,0)\n"},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    json file = laptop();
    // Something else on now, so that the restored arrangement shows.
    file["targets"][0]["path"] = {{"source", 1}, {"width", 2560}, {"height", 1600}};
    file["targets"][1]["path"]["x"] = 2560;
    c.edit(file);
    load(displays, file);
    ASSERT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | c.flags), ERROR_SUCCESS)
        << c.name;
    EXPECT_EQ(onTargets(displays), c.after) << c.name;
  }
}

TEST(DatabaseTest, ASaveRecordsTheArrangementAndATopologyCallBringsItBack) {
  SimulatedDisplays displays;
  load(displays, laptop());
  Config withTheTv = withTv(displays, kNvidia, 1, 3840, 2160, rate("60"));
  const std::string tvOn =
      "0/1: s0 1920x1200 at (0,0)\n1/1: s0 2560x1440 at (1920,0)\n"
      "1/2: s1 3840x2160 at (4480,0)\n";
  // Saving records an extend entry for the three targets, in place of the file's entry.
  ASSERT_EQ(set(displays, withTheTv, kApply | SDC_SAVE_TO_DATABASE), ERROR_SUCCESS);
  ASSERT_EQ(onTargets(displays), tvOn);
  const json database = written(displays)["database"];
  ASSERT_EQ(database.size(), 1u) << "the extend entry for these targets is replaced";
  EXPECT_EQ(database[0]["kind"], "extend");
  EXPECT_EQ(database[0]["paths"].size(), 3u);
  // The saved path writes its whole rate as a number.
  EXPECT_EQ(database[0]["paths"][2],
            json::parse(R"({"adapter": 1, "target": 2, "source": 1, "x": 4480, "y": 0,
                            "width": 3840, "height": 2160, "hz": 60, "rotation": 0})"));

  // Internal, then extend: the extend call brings back the saved arrangement with the TV on.
  ASSERT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_INTERNAL),
            ERROR_SUCCESS);
  ASSERT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_EXTEND),
            ERROR_SUCCESS);
  EXPECT_EQ(onTargets(displays), tvOn);

  // A GDI commit with CDS_UPDATEREGISTRY records too: the panel alone.
  DEVMODEW off{};
  off.dmSize = sizeof off;
  // Zero width and height with these fields turn an output off.
  off.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION;
  // DISPLAY4 is the desk monitor and DISPLAY5 the TV's NVIDIA source 1.
  for (const char* name : {"\\\\.\\DISPLAY4", "\\\\.\\DISPLAY5"}) {
    ASSERT_EQ(displays.ChangeDisplaySettingsExW(toWide(name)->c_str(), &off,
                                                CDS_UPDATEREGISTRY | CDS_NORESET),
              DISP_CHANGE_SUCCESSFUL);
  }
  // The commit applies both pending changes. Since CDS_UPDATEREGISTRY was given, it also records
  // the panel-alone arrangement as an internal entry after the extend one.
  ASSERT_EQ(displays.ChangeDisplaySettingsExW(nullptr, nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(written(displays)["database"].back()["kind"], "internal");
  EXPECT_EQ(written(displays)["database"].size(), 2u);
}

TEST(DatabaseTest, SuppliedTopologyTakesTheModesOfTheEntry) {
  SimulatedDisplays displays;
  json file = laptop();
  // As in the database cases, something other than the recorded arrangement is on.
  file["targets"][0]["path"] = {{"source", 1}, {"width", 2560}, {"height", 1600}};
  file["targets"][1]["path"]["x"] = 2560;
  load(displays, file);
  // Every connected target but the TV: the recorded entry's targets.
  Config c = query(displays, QDC_ONLY_ACTIVE_PATHS);
  for (DISPLAYCONFIG_PATH_INFO& p : c.paths) {
    // No path names a mode entry, so the entry's modes fill them in.
    p.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    p.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
  }
  // The panel goes back to source 0, the source the entry records for it.
  c.paths[0].sourceInfo.id = 0;
  // With modes it is refused; without, it takes the entry's surfaces.
  EXPECT_EQ(set(displays, c, SDC_APPLY | SDC_TOPOLOGY_SUPPLIED), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(displays.SetDisplayConfig(static_cast<UINT32>(c.paths.size()), c.paths.data(), 0,
                                      nullptr, SDC_APPLY | SDC_TOPOLOGY_SUPPLIED),
            ERROR_SUCCESS);
  EXPECT_EQ(onTargets(displays), kRecordedExtend);
  // The desk monitor alone: no entry for that target.
  EXPECT_EQ(
      displays.SetDisplayConfig(1, &c.paths[1], 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_SUPPLIED),
      ERROR_BAD_CONFIGURATION);
}

}  // namespace
}  // namespace tessaview
