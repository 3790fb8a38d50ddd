// Serve mode's desktop on the simulated build: switching by itself when a
// space's monitors are connected (the state file replaced), hotkeys and the
// tray menu through the test hook, and what it tells in the state answer.
#include <cstdio>
#include <string>

#include "src/store/presets_json.h"
#include "tests/e2e/serve_mode.h"
#include "tests/e2e/topology_desk.h"

namespace tessaview {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// "Desk alone" has the desk monitor; "Desk and TV" has both and applies "TV
// first" by itself. Hotkeys: Ctrl+Alt+1 and Ctrl+Alt+2 for the TV space's
// presets, Ctrl+Alt+3 shared by the two presets of the desk.
PresetsRoot document() {
  MonitorRecord desk{"ABC1234-DISPLAY1", "Desk", "", "display", false};
  MonitorRecord tv{"SAM5678-DISPLAY2", "TV", "", "tv.fill", false};
  MachineFolder alone;
  alone.ID = "alone";
  alone.Name = "Desk alone";
  alone.SignatureUUIDs = std::vector<std::string>();
  alone.Monitors = std::vector<MonitorRecord>{desk};
  alone.Presets = std::vector<DisplayPreset>{
      {"desk", "Desk", "", "display", kMoveCommand, "Ctrl+Alt+3"},
      {"desk-copy", "Desk copy", "", "display", kMoveCommand, "alt+ctrl+3"}};
  MachineFolder both;
  both.ID = "both";
  both.Name = "Desk and TV";
  both.Monitors = std::vector<MonitorRecord>{desk, tv};
  both.Presets =
      std::vector<DisplayPreset>{{"tv-first", "TV first", "", "tv.fill", kTvFirst, "Ctrl+Alt+1"},
                                 {"tv-off", "TV off", "", "display", kTvOff, "Ctrl+Alt+2"}};
  both.AutoApply = "tv-first";
  PresetsRoot root;
  root.Version = 3;
  root.SelectedFolderID = "alone";
  root.Folders = std::vector<MachineFolder>{alone, both};
  return root;
}

const char kTvFirstArrangement[] =
    "ABC1234-DISPLAY1 on at 3840,0; SAM5678-DISPLAY2 on main at 0,0; ";
// The desk and the TV as "TV first" puts them.
const char kTvFirstAlready[] = R"({"outputs": [{
  "deviceName": "\\\\.\\DISPLAY1", "deviceString": "Simulated Graphics", "stateFlags": 1,
  "monitor": {"deviceString": "Desk Monitor",
              "deviceID": "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
  "current": {"width": 1920, "height": 1080, "hz": 60, "x": 3840, "y": 0},
  "registry": {"width": 1920, "height": 1080, "hz": 60, "x": 3840, "y": 0}}, {
  "deviceName": "\\\\.\\DISPLAY2", "deviceString": "Simulated Graphics", "stateFlags": 5,
  "monitor": {"deviceString": "Samsung TV",
              "deviceID": "MONITOR\\SAM5678\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002"},
  "current": {"width": 3840, "height": 2160, "hz": 30, "x": 0, "y": 0},
  "registry": {"width": 3840, "height": 2160, "hz": 30, "x": 0, "y": 0}}]})";

const char kSwitched[] =
    "notification: Switched to \"TV first\": the monitors of Desk and TV were connected\n";

class DesktopTest : public ServeModeTest {
 protected:
  void SetUp() override {
    extraEnvironment_ = {{"TESSAVIEW_DESKTOP_LOG", desktopLog()},
                         {"TESSAVIEW_HOTKEYS", home_.file("hotkeys")}};
    writeFile(configPath(), encodePresetsFile(document()));
  }

  std::string desktopLog() const { return home_.file("desktop.log"); }

  // Replaces the file whole, as a dock's change would: the program never
  // reads half of it.
  void replace(const std::string& path, const std::string& contents) {
    writeFile(path + ".new", contents);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }

  // Waits until the desktop log holds `line` `times` times; gives the log.
  std::string waitForLine(const std::string& line, std::size_t times = 1) {
    std::string log;
    for (int i = 0; i < 1000; ++i) {
      log = fileExists(desktopLog()) ? readFile(desktopLog()) : "";
      if (count(log, line) >= times) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "never logged: " << line << "\nthe log:\n" << log;
    return log;
  }

  nlohmann::json state() { return nlohmann::json::parse(getBody("/api/state")); }
};

TEST_F(DesktopTest, MonitorsArrivingApplyTheSpacesPresetOnceAndRecordIt) {
  writeDisplays(kOneOutput);
  start();
  // A dock's burst: five replacements count as one change.
  for (int i = 0; i < 5; ++i) replace(displaysPath(), kDeskAndTv);

  std::string log = waitForLine(kSwitched);
  const std::string answer = getBody("/api/state");
  EXPECT_EQ(arrangement(answer), kTvFirstArrangement);
  const nlohmann::json parsed = nlohmann::json::parse(answer);
  EXPECT_EQ(parsed["root"]["lastAppliedPresetID"], "tv-first");
  EXPECT_EQ(parsed["autoApplied"],
            "Switched to \"TV first\": the monitors of Desk and TV were connected");
  EXPECT_EQ(answer.rfind("{\"autoApplied\":", 0), 0u) << "members in byte order of their keys";

  // The apply rewrote the state file: a change of the arrangement, not of
  // the monitors, and no second switch.
  log = waitForLine("displays changed: the same monitors are connected\n");
  EXPECT_EQ(count(log, "displays changed: switched to tv-first\n"), 1u) << log;
  EXPECT_EQ(count(log, "notification: "), 1u) << log;

  // Only the record changed; the new members keep their written form.
  PresetsRoot recorded = document();
  recorded.LastAppliedPresetID = "tv-first";
  EXPECT_EQ(readFile(configPath()), encodePresetsFile(recorded));

  // The next apply ends the notice.
  postBody("/api/apply", nlohmann::json{{"presetId", "tv-off"}, {"command", kTvOff}}.dump());
  EXPECT_FALSE(state().contains("autoApplied"));
}

TEST_F(DesktopTest, NothingIsSwitchedWhenThePresetIsInEffectOrNoSpaceApplies) {
  // The TV comes already where "TV first" puts it; then the TV goes, and the
  // desk alone applies nothing by itself.
  writeDisplays(kOneOutput);
  start();
  replace(displaysPath(), kTvFirstAlready);
  ASSERT_EQ(arrangement(getBody("/api/state")), kTvFirstArrangement);

  std::string log = waitForLine("displays changed: \"TV first\" is already in effect\n");
  replace(displaysPath(), kOneOutput);
  log = waitForLine("displays changed: Desk alone has no preset to apply by itself\n");
  EXPECT_THAT(log, Not(HasSubstr("notification:")));
  EXPECT_FALSE(state()["root"].contains("lastAppliedPresetID"));
}

TEST_F(DesktopTest, AMonitorPluggedInOrRemovedIsToldOnce) {
  writeDisplays(kOneOutput);
  start();
  EXPECT_FALSE(state().contains("plugged"));
  replace(displaysPath(), kDeskAndTv);
  waitForLine("plugged: TV connected\n");
  const nlohmann::json connected = state()["plugged"];
  EXPECT_EQ(connected["message"], "TV connected");
  // The switch that follows rewrites the state file with the same monitors:
  // nothing more is told.
  std::string log = waitForLine("displays changed: the same monitors are connected\n");
  EXPECT_EQ(count(log, "plugged: "), 1u) << log;
  EXPECT_EQ(state()["plugged"], connected);

  // The TV keeps the name it had while connected.
  replace(displaysPath(), kOneOutput);
  log = waitForLine("plugged: TV disconnected\n");
  EXPECT_EQ(count(log, "plugged: "), 2u) << log;
  const nlohmann::json disconnected = state()["plugged"];
  EXPECT_EQ(disconnected["message"], "TV disconnected");
  EXPECT_NE(disconnected["id"], connected["id"]);
}

TEST_F(DesktopTest, NoSwitchWhileAKeepQuestionIsOpen) {
  writeDisplays(kOneOutput);
  start();
  ASSERT_EQ(
      postBody("/api/apply",
               nlohmann::json{{"presetId", "desk"}, {"command", kMoveCommand}, {"revertAfter", 60}}
                   .dump()),
      "{\"ok\":true}\n");
  replace(displaysPath(), kDeskAndTv);

  const std::string log = waitForLine("displays changed: a keep-or-revert question is open\n");
  EXPECT_THAT(log, Not(HasSubstr("notification:")));
  const nlohmann::json now = state();
  EXPECT_EQ(now["root"]["lastAppliedPresetID"], "desk");
  EXPECT_FALSE(now.contains("autoApplied"));
  EXPECT_EQ(postBody("/api/keep", R"({"keep":true})"), "{\"ok\":true}\n");
}

TEST_F(DesktopTest, HotkeysApplyTheirPresetAndClashesAreReported) {
  writeDisplays(kDeskAndTv);
  start();
  // Another program holds Ctrl+Alt+1: pressing it does nothing here.
  replace(home_.file("hotkeys"), "taken ctrl+alt+1\npress Ctrl+Alt+1\npress Ctrl+Alt+2\n");

  const std::string log = waitForLine("notification: Applied: TV off\n");
  EXPECT_EQ(count(log, "notification: "), 1u) << log;
  const std::string answer = getBody("/api/state");
  EXPECT_EQ(arrangement(answer), kOnlyDesk);
  const nlohmann::json parsed = nlohmann::json::parse(answer);
  EXPECT_EQ(parsed["root"]["lastAppliedPresetID"], "tv-off");
  EXPECT_EQ(parsed["hotkeyIssues"], nlohmann::json::parse(R"([
    {"spaceID":"alone","presetID":"desk","hotkey":"Ctrl+Alt+3",
     "message":"Ctrl+Alt+3 is also the hotkey of Desk copy"},
    {"spaceID":"alone","presetID":"desk-copy","hotkey":"alt+ctrl+3",
     "message":"Ctrl+Alt+3 is also the hotkey of Desk"},
    {"spaceID":"both","presetID":"tv-first","hotkey":"Ctrl+Alt+1",
     "message":"Ctrl+Alt+1 is taken by another program"}])"));
  EXPECT_LT(answer.find("\"connected\":"), answer.find("\"hotkeyIssues\":"));
  EXPECT_LT(answer.find("\"hotkeyIssues\":"), answer.find("\"platform\":"));

  // Once the other program lets it go, it is no longer reported.
  replace(home_.file("hotkeys"), "");
  for (int i = 0; i < 500 && state()["hotkeyIssues"].size() != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(state()["hotkeyIssues"].size(), 2u);
}

TEST_F(DesktopTest, TheMenuAsksToKeepASwitchThatMovesTheMainDisplayAndQuits) {
  writeDisplays(kDeskAndTv);
  start();
  replace(home_.file("hotkeys"), "choose TV first\n");
  std::string log = waitForLine("keep question: ");
  EXPECT_THAT(log, HasSubstr("notification: Applied: TV first\n"));
  EXPECT_EQ(arrangement(getBody("/api/state")), kTvFirstArrangement);

  replace(home_.file("hotkeys"), "choose Revert now\n");
  for (int i = 0; i < 500 && arrangement(getBody("/api/state")) != kBothOn; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(arrangement(getBody("/api/state")), kBothOn);
  EXPECT_FALSE(state()["root"].contains("lastAppliedPresetID"));
  // The revert is told where the question was.
  waitForLine("notification: Reverted to the previous arrangement: ");

  replace(home_.file("hotkeys"), "choose Quit\n");
  EXPECT_EQ(server_->waitForExit(10000), 0);
  EXPECT_EQ(readFile(home_.file("err")), "");
}

// The topology desk with its TV unplugged or plugged in (still off), in a
// session that is the console or its lock screen. "Laptop" has the panel and
// the desk monitor; "Laptop and TV" has the TV too and switches it on by
// itself.
class LockedDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    MonitorRecord panel{"SIM0001-DISPLAY1", "Internal Display", "", "laptopcomputer", false};
    MonitorRecord desk{"DEL41A8-DISPLAY2", "Desk Monitor", "", "display", false};
    MonitorRecord tv{"SAM0F9E-DISPLAY3", "Living Room TV", "", "tv.fill", false};
    MachineFolder laptop;
    laptop.ID = "laptop";
    laptop.Name = "Laptop";
    laptop.Monitors = std::vector<MonitorRecord>{panel, desk};
    laptop.Presets = std::vector<DisplayPreset>{};
    MachineFolder withTv;
    withTv.ID = "with-tv";
    withTv.Name = "Laptop and TV";
    withTv.Monitors = std::vector<MonitorRecord>{panel, desk, tv};
    withTv.Presets = std::vector<DisplayPreset>{{"tv-on", "TV on", "", "tv.fill", kTvOn, ""}};
    withTv.AutoApply = "tv-on";
    root_.Version = 3;
    root_.SelectedFolderID = "laptop";
    root_.Folders = std::vector<MachineFolder>{laptop, withTv};
    writeFile(configPath(), encodePresetsFile(root_));
  }

  static nlohmann::json desk(bool tvPlugged, const char* session) {
    nlohmann::json state = testing::topologyDesk();
    state["targets"][2]["connected"] = tvPlugged;
    state["session"] = session;
    return state;
  }

  void set(const nlohmann::json& state) { replace(displaysPath(), state.dump()); }
  nlohmann::json displays() const { return nlohmann::json::parse(readFile(displaysPath())); }

  static constexpr char kTvOn[] = "\"id:SAM0F9E-DISPLAY3 res:1920x1080 hz:60 origin:(5120,0)\"";
  static constexpr char kWaits[] =
      "displays changed: \"TV on\" waits until Windows lets this session change the displays\n";
  PresetsRoot root_;
};

TEST_F(LockedDesktopTest, ASwitchRefusedByTheLockScreenIsAppliedOnceItEnds) {
  writeDisplays(desk(false, "console").dump());
  start();
  set(desk(false, "locked"));
  waitForLine("displays changed: the same monitors are connected\n");

  // Plugged in on the lock screen: nothing changes, nothing is recorded or
  // told, and the try again while locked changes nothing either.
  const nlohmann::json plugged = desk(true, "locked");
  set(plugged);
  std::string log = waitForLine(kWaits, 2);
  EXPECT_EQ(displays(), plugged);
  nlohmann::json now = state();
  EXPECT_FALSE(now["root"].contains("lastAppliedPresetID"));
  EXPECT_FALSE(now.contains("autoApplied"));
  EXPECT_THAT(log, Not(HasSubstr("notification:")));
  EXPECT_EQ(readFile(configPath()), encodePresetsFile(root_));

  set(desk(true, "console"));
  log = waitForLine(
      "notification: Switched to \"TV on\": the monitors of Laptop and TV were connected\n");
  EXPECT_EQ(testing::topologySummary(displays()),
            "1 0@0,0 2560x1600@60; 2 1@2560,0 2560x1440@144; 3 2@5120,0 1920x1080@60");
  now = state();
  EXPECT_EQ(now["root"]["lastAppliedPresetID"], "tv-on");
  EXPECT_EQ(now["autoApplied"],
            "Switched to \"TV on\": the monitors of Laptop and TV were connected");
  EXPECT_EQ(count(log, "notification: "), 1u) << log;
  root_.LastAppliedPresetID = "tv-on";
  EXPECT_EQ(readFile(configPath()), encodePresetsFile(root_));
}

// The TV unplugged again before the lock screen ends: the usual rule finds
// no preset to apply, and the end of the lock screen switches nothing.
TEST_F(LockedDesktopTest, AWaitingSwitchIsDroppedWhenTheMonitorsChangeAgain) {
  writeDisplays(desk(false, "locked").dump());
  start();
  set(desk(true, "locked"));
  waitForLine(kWaits);
  set(desk(false, "locked"));
  waitForLine("displays changed: Laptop has no preset to apply by itself\n");

  const nlohmann::json unlocked = desk(false, "console");
  set(unlocked);
  const std::string log = waitForLine("displays changed: the same monitors are connected\n");
  EXPECT_THAT(log, Not(HasSubstr("notification:")));
  EXPECT_EQ(displays(), unlocked);
  EXPECT_FALSE(state()["root"].contains("lastAppliedPresetID"));
}

}  // namespace
}  // namespace tessaview
