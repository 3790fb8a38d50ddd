// The executor on a laptop with two graphics cards (tests/data/laptop-two-gpus.json):
// a panel on the first card at a scaled desktop (1920x1200 on 2560x1600), a
// desk monitor at 143.912 Hz and a TV that is off on the second. The exact
// SetDisplayConfig calls a command makes there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/display/capture.h"
#include "src/display/display_configuration.h"
#include "src/display/executor.h"
#include "src/sim/simulated_displays.h"
#include "src/sim/simulated_topology_form.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using testing::FakeEnv;
using ::testing::IsEmpty;
using testing::SetConfigCall;

std::string rate(const DISPLAYCONFIG_RATIONAL& r) {
  if (r.Denominator != 0 && r.Numerator % r.Denominator == 0) {
    return std::to_string(r.Numerator / r.Denominator);
  }
  return std::to_string(r.Numerator) + "/" + std::to_string(r.Denominator);
}

// "card<adapter>:<source>><target> at x,y WxH, target WxH@rate scaling S"
// (the supplied target mode), or "target none @rate scan S" (none, the rate
// and scan-line ordering in the path). Cards are numbered by LUID from the
// first card's.
std::string describePath(const SetConfigCall& call, const DISPLAYCONFIG_PATH_INFO& path) {
  const LONG card = static_cast<LONG>(path.sourceInfo.adapterId.LowPart) - 73296;
  std::string text = "card" + std::to_string(card) + ":" + std::to_string(path.sourceInfo.id) +
                     ">" + std::to_string(path.targetInfo.id);
  const UINT32 sourceMode = path.sourceInfo.modeInfoIdx;
  if (sourceMode < call.modes.size()) {
    const DISPLAYCONFIG_SOURCE_MODE& s = call.modes[sourceMode].sourceMode;
    text += " at " + std::to_string(s.position.x) + "," + std::to_string(s.position.y) + " " +
            std::to_string(s.width) + "x" + std::to_string(s.height);
  }
  const UINT32 targetMode = path.targetInfo.modeInfoIdx;
  if (targetMode == DISPLAYCONFIG_PATH_MODE_IDX_INVALID) {
    text += ", target none @" + rate(path.targetInfo.refreshRate) + " scan " +
            std::to_string(static_cast<UINT32>(path.targetInfo.scanLineOrdering));
  } else if (targetMode < call.modes.size()) {
    const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& v =
        call.modes[targetMode].targetMode.targetVideoSignalInfo;
    text += ", target " + std::to_string(v.activeSize.cx) + "x" + std::to_string(v.activeSize.cy) +
            "@" + rate(v.vSyncFreq);
  }
  return text + " scaling " + std::to_string(static_cast<UINT32>(path.targetInfo.scaling));
}

std::vector<std::string> describeCalls(const std::vector<SetConfigCall>& calls) {
  std::vector<std::string> lines;
  for (const SetConfigCall& call : calls) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", call.flags);
    std::string line = flags;
    for (const DISPLAYCONFIG_PATH_INFO& path : call.paths) line += " | " + describePath(call, path);
    lines.push_back(line + " -> " + std::to_string(call.result));
  }
  return lines;
}

std::string twoGpusText() {
  return testing::readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json");
}

SimulatedTopology topologyOf(const std::string& text) {
  SimulatedTopology desk;
  const Status read = topologyFromJson(text, &desk);
  EXPECT_TRUE(read.ok()) << read.message();
  return desk;
}

SimulatedTopology twoGpus() { return topologyOf(twoGpusText()); }

// The same laptop with a third monitor, off, on the second card, whose
// sources each show at most two.
SimulatedTopology twoGpusWithSidePanel() {
  nlohmann::json desk = nlohmann::json::parse(twoGpusText());
  desk["targets"].push_back({{"adapter", 1},
                             {"id", 3},
                             {"edid", "ACR0A5B"},
                             {"name", "Side Panel"},
                             {"modes", {"1920x1080@60"}}});
  return topologyOf(desk.dump());
}

// The simulated displays on the test's clock, which the executor's waits
// move on, with a record of the SetDisplayConfig calls and of GDI's changes.
class Desk final : public SimulatedDisplays {
 public:
  explicit Desk(Env& clock, SimulatedTopology desk = twoGpus()) : SimulatedDisplays(clock) {
    topology = std::move(desk);
  }

  std::vector<SetConfigCall> setConfigs;
  int gdiChanges = 0;

  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override {
    SetConfigCall call;
    call.flags = flags;
    if (paths != nullptr) call.paths.assign(paths, paths + pathCount);
    if (modes != nullptr) call.modes.assign(modes, modes + modeCount);
    call.result = SimulatedDisplays::SetDisplayConfig(pathCount, paths, modeCount, modes, flags);
    setConfigs.push_back(call);
    return call.result;
  }
  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    ++gdiChanges;
    return SimulatedDisplays::ChangeDisplaySettingsExW(device, mode, flags);
  }
};

struct Outcome {
  Status status;
  std::vector<std::string> calls;
  int gdiChanges = 0;
  std::vector<std::string> runs;  // programs started
  std::vector<std::chrono::milliseconds> sleeps;
};

Outcome run(const std::string& command, SimulatedTopology topology = twoGpus()) {
  FakeEnv env;
  Desk desk(env, std::move(topology));
  Outcome result;
  result.status = executeWindowsPresetCommand(env, desk, command, {}, {});
  result.calls = describeCalls(desk.setConfigs);
  result.gdiChanges = desk.gdiChanges;
  result.sleeps = env.sleeps;
  for (const std::string& event : env.events) {
    if (event.rfind("sleep ", 0) != 0) result.runs.push_back(event);
  }
  return result;
}

// As queried: the panel scaled, the desk monitor at its exact rate.
const char kPanel[] = "card0:0>1 at 0,0 1920x1200, target 2560x1600@165 scaling 4";
const char kDesk[] = "card1:0>1 at 1920,0 2560x1440, target 2560x1440@143912/1000 scaling 1";

TEST(TwoGpuApply, SendsWhatWindowsGaveAndAsksForWhatExists) {
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> calls;
  } cases[] = {
      // The TV is on the second card: the source of its own card its
      // Display ID names (DISPLAY5, the card's second), its preferred mode's
      // exact signal.
      {"the TV alone",
       "\"id:SAM0F9E-DISPLAY5 origin:(0,0)\" \"id:SIM0001-DISPLAY1+DEL41A8-DISPLAY4 "
       "enabled:false\"",
       {"0x60 | card1:1>2 at 0,0 3840x2160, target 3840x2160@60 scaling 128 -> 0",
        "0x2A0 | card1:1>2 at 0,0 3840x2160, target 3840x2160@60 scaling 128 -> 0"}},
      // The scaled panel and the desk monitor left alone go as queried.
      {"the TV beside the others",
       "\"id:SAM0F9E-DISPLAY5 origin:(4480,0)\"",
       {std::string("0x60 | ") + kPanel + " | " + kDesk +
            " | card1:1>2 at 4480,0 3840x2160, target 3840x2160@60 scaling 128 -> 0",
        std::string("0x2A0 | ") + kPanel + " | " + kDesk +
            " | card1:1>2 at 4480,0 3840x2160, target 3840x2160@60 scaling 128 -> 0"}},
      // GDI lists 59.951 Hz as 59: sent so, Windows answers 1610, and with
      // SDC_ALLOW_CHANGES takes 59.951, which shows as 60.
      {"hz:60 on a 59.951 Hz mode",
       "\"id:DEL41A8-DISPLAY4 hz:60 origin:(1920,0)\"",
       {std::string("0x60 | ") + kPanel +
            " | card1:0>1 at 1920,0 2560x1440, target none @59 scan 1 scaling 128 -> 1610",
        std::string("0x460 | ") + kPanel +
            " | card1:0>1 at 1920,0 2560x1440, target none @59 scan 1 scaling 128 -> 0",
        std::string("0x6A0 | ") + kPanel +
            " | card1:0>1 at 1920,0 2560x1440, target none @59 scan 1 scaling 128 -> 0"}},
      // The panel at its native size and back to a scaled desktop size.
      {"the panel unscaled",
       "\"id:SIM0001-DISPLAY1 res:2560x1600 origin:(0,0)\" \"id:DEL41A8-DISPLAY4 "
       "origin:(2560,0)\"",
       {"0x60 | card0:0>1 at 0,0 2560x1600, target 2560x1600@165 scaling 4 | card1:0>1 at "
        "2560,0 2560x1440, target 2560x1440@143912/1000 scaling 1 -> 0",
        "0x2A0 | card0:0>1 at 0,0 2560x1600, target 2560x1600@165 scaling 4 | card1:0>1 at "
        "2560,0 2560x1440, target 2560x1440@143912/1000 scaling 1 -> 0"}},
      {"the panel scaled smaller",
       "\"id:SIM0001-DISPLAY1 res:1280x800 origin:(0,0)\" \"id:DEL41A8-DISPLAY4 "
       "origin:(1280,0)\"",
       {"0x60 | card0:0>1 at 0,0 1280x800, target none @165 scan 1 scaling 128 | card1:0>1 at "
        "1280,0 2560x1440, target 2560x1440@143912/1000 scaling 1 -> 0",
        "0x2A0 | card0:0>1 at 0,0 1280x800, target none @165 scan 1 scaling 128 | card1:0>1 at "
        "1280,0 2560x1440, target 2560x1440@143912/1000 scaling 1 -> 0"}},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_TRUE(r.status.ok()) << c.name << ": " << r.status.message();
    EXPECT_EQ(r.calls, c.calls) << c.name;
    EXPECT_EQ(r.gdiChanges, 0) << c.name;
    EXPECT_THAT(r.runs, IsEmpty()) << c.name;
  }
}

TEST(TwoGpuApply, AMirrorAcrossCardsIsRefusedBeforeAnyCall) {
  const Outcome r = run("\"id:DEL41A8-DISPLAY4+SIM0001-DISPLAY1 origin:(0,0)\"");
  EXPECT_EQ(r.status.message(),
            "Desk Monitor and Internal Display are on different graphics cards and cannot show "
            "one picture");
  EXPECT_THAT(r.calls, IsEmpty());
}

// Windows tells no card's limit: it is learnt from validations, which
// change nothing, and no apply or GDI change is made.
TEST(TwoGpuApply, AMirrorPastTheCardsLimitIsRefusedWithoutChangingAnything) {
  const Outcome r =
      run("\"id:DEL41A8-DISPLAY4+SAM0F9E-DISPLAY5+ACR0A5B-DISPLAY6 res:1920x1080 origin:(1920,0)\"",
          twoGpusWithSidePanel());
  EXPECT_EQ(r.status.message(),
            "this graphics card shows one picture on at most 2 displays: Desk Monitor, Living "
            "Room and Side Panel");
  EXPECT_THAT(r.calls, ::testing::Each(::testing::StartsWith("0x60 ")));
  EXPECT_EQ(r.gdiChanges, 0);
  EXPECT_THAT(r.runs, IsEmpty());

  // Within the limit, the same card mirrors.
  const Outcome two = run("\"id:DEL41A8-DISPLAY4+SAM0F9E-DISPLAY5 res:1920x1080 origin:(1920,0)\"",
                          twoGpusWithSidePanel());
  EXPECT_TRUE(two.status.ok()) << two.status.message();

  // The TV cannot show the desk monitor's 2560x1440 even alone: Windows'
  // refusal is no limit of the card's.
  const Outcome sized =
      run("\"id:DEL41A8-DISPLAY4+SAM0F9E-DISPLAY5+ACR0A5B-DISPLAY6 origin:(1920,0)\"",
          twoGpusWithSidePanel());
  EXPECT_THAT(sized.status.message(),
              ::testing::StartsWith("Windows refused the arrangement (error 87"));
}

TEST(TwoGpuApply, ACaptureOnTheFractionalDeskComesBackUnchanged) {
  FakeEnv env;
  Desk platform(env);
  // The desk monitor at 59.951 Hz first, through the nearest rate.
  ASSERT_TRUE(executeWindowsPresetCommand(env, platform,
                                          "\"id:DEL41A8-DISPLAY4 hz:60 origin:(1920,0)\"", {}, {})
                  .ok());
  MonitorsSeen seen;
  const std::vector<ConnectedDisplay> before = enumerateWindowsDisplays(platform, {}, seen, "");
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[1].Name, "Desk Monitor");
  EXPECT_EQ(before[1].Hz, 60);
  EXPECT_EQ(before[1].RateText, "60");

  // hz:144 names 143.912 again.
  ExecuteOptions options;
  options.monitors = seen;
  ASSERT_TRUE(executeWindowsPresetCommand(
                  env, platform, "\"id:DEL41A8-DISPLAY4 hz:144 origin:(1920,0)\"", {}, options)
                  .ok());
  const std::vector<ConnectedDisplay> after = enumerateWindowsDisplays(platform, {}, seen, "");
  EXPECT_EQ(after[1].Hz, 144);
  EXPECT_EQ(after[1].RateText, "144");
}

TEST(TwoGpuApply, WaitsForTheChangeToSettleAndRetriesThroughGdiOnlyWhenNothingChanged) {
  // The desk settles 300 ms after each change: read back at once, the TV
  // would still be off.
  Outcome r = run("\"id:SAM0F9E-DISPLAY5 origin:(4480,0)\"");
  EXPECT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.gdiChanges, 0);
  // One wait, ended by the word that the change shows, not by polling.
  EXPECT_EQ(r.sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300)});

  // A TV that ignores every change: unchanged to the end, then GDI once.
  SimulatedTopology ignoring = twoGpus();
  ignoring.targets[2].ignore = true;
  r = run("\"id:SAM0F9E-DISPLAY5 origin:(4480,0)\"", ignoring);
  EXPECT_EQ(r.status.message(), "Windows answered success but the displays did not change");
  EXPECT_EQ(r.calls.size(), 2u);
  EXPECT_GT(r.gdiChanges, 0);
  // No word comes: it looked again and again until the settle time was out.
  std::chrono::milliseconds waited{0};
  for (const std::chrono::milliseconds sleep : r.sleeps) waited += sleep;
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  EXPECT_GT(r.sleeps.size(), 1u);
}

TEST(TwoGpuApply, EachSessionThatMayNotChangeTheDisplaysChangesNothing) {
  for (const Session session : {Session::kLocked, Session::kRemote, Session::kService}) {
    SimulatedTopology desk = twoGpus();
    desk.session = session;
    desk.sessionGiven = true;
    for (const char* command : {"\"id:SAM0F9E-DISPLAY5 origin:(4480,0)\"", "@win:clone"}) {
      const Outcome r = run(command, desk);
      EXPECT_EQ(r.status.message(), kSessionCannotChangeText) << command;
      EXPECT_EQ(r.gdiChanges, 0) << command;
      EXPECT_THAT(r.runs, IsEmpty()) << command;
    }
  }
}

// Windows restores what it recorded for a topology, and on two cards clone
// shows only the main card's displays: the check is the kind Windows reports.
TEST(TwoGpuApply, TopologySwitchesAreCheckedByTheKindWindowsReports) {
  const struct {
    const char* command;
    const char* message;  // "" for success
  } cases[] = {
      {"@win:extend", ""},
      {"@win:internal", ""},
      {"@win:external", ""},
      {"@win:clone",
       "Windows could not show one picture on every display; Internal Display alone is on"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_EQ(r.status.message(), c.message) << c.command;
    EXPECT_EQ(r.calls.size(), 1u) << c.command;
    EXPECT_EQ(r.gdiChanges, 0) << c.command;
  }
}

// A capture names each display's running mode so that applying it, as a
// revert does, brings the same modes back and changes nothing.
TEST(TwoGpuApply, ACaptureAppliedAgainChangesNothing) {
  for (const char* first : {"\"id:DEL41A8-DISPLAY4 hz:60 origin:(1920,0)\"",
                            "\"id:SAM0F9E-DISPLAY5 hz:59.94 origin:(4480,0)\""}) {
    FakeEnv env;
    Desk desk(env);
    MonitorsSeen seen;
    enumerateWindowsDisplays(desk, {}, seen, "");
    ExecuteOptions options;
    options.monitors = seen;
    ASSERT_TRUE(executeWindowsPresetCommand(env, desk, first, {}, options).ok()) << first;
    const std::vector<ConnectedDisplay> before = enumerateWindowsDisplays(desk, {}, seen, "");
    CapturedArrangement captured;
    ASSERT_TRUE(captureArrangement(before, &captured, /*wayBack=*/true).ok()) << first;
    options.monitors = seen;
    const std::size_t calls = desk.setConfigs.size();
    EXPECT_TRUE(executeWindowsPresetCommand(env, desk, captured.Command, before, options).ok())
        << captured.Command;
    EXPECT_EQ(enumerateWindowsDisplays(desk, {}, seen, ""), before) << captured.Command;
    // Validated and applied as it is, with no second try.
    EXPECT_EQ(desk.setConfigs.size(), calls + 2) << captured.Command;
  }
}

}  // namespace
}  // namespace tessaview
