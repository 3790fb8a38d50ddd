/*
 * Tests preset lookup and the apply command against the starter document from defaultVelmoSeed.
 * The findPreset cases pin down the matching order and what is searched. The fixture's
 * runApplyMode cases run against a fake environment, whose DisplaySwitch.exe runs and file writes
 * the tests inspect, and a fake platform that logs display changes. connectDisplays rewrites the
 * starter commands to name the displays the fake platform enumerates, so the display-change path
 * can be checked too.
 */
#include "src/main/apply_mode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::FakeEnv;
using testing::FakeOutput;
using testing::FakePlatform;

// Every preset the tests build defaults to the command "@win:extend", so only the ID and name
// matter for lookup.
DisplayPreset preset(std::string id, std::string name, std::string command = "@win:extend") {
  DisplayPreset p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Command = std::move(command);
  return p;
}

// Presets is nullable, so a folder can have no list at all as well as an empty one.
MachineFolder space(NullableList<DisplayPreset> presets) {
  MachineFolder s;
  s.Name = "Space";
  s.Presets = std::move(presets);
  return s;
}

// "(none)" stands for no match, so EXPECT_EQ can compare both outcomes as strings.
std::string foundId(const PresetsRoot& root, const std::string& query) {
  const DisplayPreset* found = findPreset(root, query);
  return found ? found->ID : "(none)";
}

// An ID matches only whole and ignoring case; otherwise the first name that contains the query,
// ignoring case, wins, so an empty query takes the first preset.
TEST(FindPresetTest, MatchesIdOrNameIgnoringCaseOnTheStarterDocument) {
  const PresetsRoot root = defaultVelmoSeed();
  const struct {
    std::string query;
    std::string id;
  } cases[] = {
      {"VELMO-TV-MAIN", "velmo-tv-main"},
      // The first name containing it wins, though later names contain it too.
      {"tv", "velmo-extend-all-3"},
      {"velmo-tv", "(none)"},
      {"mute tv", "velmo-desk-only-tv-off"},
      {"", "velmo-extend-all-3"},
      // An ID is matched only as a whole, spaces included.
      {"velmo-mirror", "(none)"},
      {" velmo-tv-main", "(none)"},
      {"velmo-tv-main ", "(none)"},
      {"SAMSUNG TV (KVM) ONLY \xc2\xb7 BIG", "velmo-tv-main"},
      {"desk monitor + pc only", "velmo-desk-only-tv-off"},
      // Subtitles and commands are not searched.
      {"exclusively", "(none)"},
      {"@win:external", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(foundId(root, c.query), c.id) << "query: " << c.query;
}

// The first two folders, one with no list and one with an empty list, are passed over without
// error.
TEST(FindPresetTest, WalksSpacesInOrderAndTakesTheFirstThatPasses) {
  PresetsRoot root;
  root.Folders = std::vector<MachineFolder>{
      space(std::nullopt), space(std::vector<DisplayPreset>{}),
      space(std::vector<DisplayPreset>{preset("a", "Night mode"), preset("night", "Other"),
                                       preset("\xc3\x89"
                                              "CRAN",
                                              "Big \xce\xa3\xce\x9f\xce\xa6")}),
      space(std::vector<DisplayPreset>{preset("second", "Only here")})};
  EXPECT_EQ(foundId(root, "night"), "a");  // an earlier name beats a later ID
  EXPECT_EQ(foundId(root, "only here"), "second");
  // Case is ignored beyond ASCII too, in an ID here and in a name next; the literals are split
  // because a hex escape takes every hex digit after it, and C is one.
  EXPECT_EQ(foundId(root,
                    "\xc3\xa9"
                    "cran"),
            "\xc3\x89"
            "CRAN");
  EXPECT_EQ(foundId(root, "\xcf\x83\xce\xbf\xcf\x86"),
            "\xc3\x89"
            "CRAN");
  // A name must contain the whole query, so one character too many fails.
  EXPECT_EQ(foundId(root, "Night mode!"), "(none)");
}

// A store whose file lives in memory, and an environment whose
// DisplaySwitch.exe runs answer what the test says.
class ApplyModeTest : public ::testing::Test {
 protected:
  // The store points at the fixture's fakes, and its root starts as the starter document with
  // nothing applied.
  void SetUp() override {
    store_.ConfigPath = "/home/ana/lumivane/presets.json";
    store_.env = &env_;
    store_.platform = &platform_;
    store_.Root = defaultVelmoSeed();
  }

  bool fileRecords(const std::string& id) {
    const auto file = env_.files.find(store_.ConfigPath);
    if (file == env_.files.end()) return false;
    // Looks for the key and value as the saved JSON spells them, with one space after the colon,
    // so a change of layout breaks this check.
    return file->second.find("\"lastAppliedPresetID\": \"" + id + "\"") != std::string::npos;
  }

  // `count` displays on, side by side: the starter presets name three, and
  // the first `count` of them are matched to these displays.
  void connectDisplays(int count) {
    constexpr DWORD kOn = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    platform_.outputs.clear();
    // Display n is 1920 pixels wide at x = 1920 * (n - 1), so the third starts at 3840; only the
    // first is primary.
    for (int n = 1; n <= count; ++n) {
      platform_.outputs.push_back(
          testing::numberedOutput(n, "Monitor", n == 1 ? kOn | DISPLAY_DEVICE_PRIMARY_DEVICE : kOn,
                                  {1920, 1080, 60, 1920 * (n - 1), 0}));
    }
    store_.Connected = std::make_shared<const std::vector<ConnectedDisplay>>(
        enumerateWindowsDisplays(platform_, {}));
    // Each starter placeholder ID in the first folder's commands is replaced by the ID of the
    // display at the same index; placeholders past `count` stay, so with two displays VELMO-KVM-TV
    // is left unconnected.
    const std::string starterIds[] = {"VELMO-DESK-MONITOR", "VELMO-PC-SCREEN", "VELMO-KVM-TV"};
    for (DisplayPreset& preset : *(*store_.Root.Folders)[0].Presets) {
      for (std::size_t i = 0; i < store_.Connected->size(); ++i) {
        const std::string& from = starterIds[i];
        const std::string& to = (*store_.Connected)[i].ID;
        // The search resumes after the inserted ID, so a replacement that contains the placeholder
        // is not found again.
        for (std::size_t at = preset.Command.find(from); at != std::string::npos;
             at = preset.Command.find(from, at + to.size())) {
          preset.Command.replace(at, from.size(), to);
        }
      }
    }
  }

  // A file takes the place of the presets file's folder, so writing the presets file must fail.
  void blockTheFolder() {
    env_.folders.insert("/home/ana");
    env_.files["/home/ana/blocker"] = "a file where the folder belongs";
    store_.ConfigPath = "/home/ana/blocker/presets.json";
  }

  FakePlatform platform_;
  // platform_ is declared first, so its events already exist when env_ is given their address.
  FakeEnv env_{&platform_.events};
  Store store_;
};

TEST_F(ApplyModeTest, RunsRecordsSavesAndReportsSuccess) {
  const ApplyResult result = runApplyMode(store_, env_, platform_, "VELMO-TV-MAIN");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "Applied: Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode\n");
  EXPECT_EQ(result.Error, "");
  ASSERT_EQ(env_.runs.size(), 1u);
  EXPECT_EQ(env_.runs[0].program, "DisplaySwitch.exe");
  EXPECT_EQ(env_.runs[0].argument, "/external");
  EXPECT_EQ(store_.Root.LastAppliedPresetID, "velmo-tv-main");
  EXPECT_TRUE(fileRecords("velmo-tv-main"));
}

TEST_F(ApplyModeTest, AFailedChangeLeavesTheEarlierRecordAndWritesNothing) {
  store_.Root.LastAppliedPresetID = "velmo-mirror-desk-tv";
  // Every DisplaySwitch.exe run now fails with this status, whose message ends the error line.
  env_.runResult = Status::IOError("DisplaySwitch.exe /external: not found");
  const ApplyResult result = runApplyMode(store_, env_, platform_, "velmo-tv-main");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(result.Error,
            "Could not apply Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode: "
            "DisplaySwitch.exe /external: not found\n");
  EXPECT_EQ(store_.Root.LastAppliedPresetID, "velmo-mirror-desk-tv");
  EXPECT_TRUE(env_.files.empty());
}

TEST_F(ApplyModeTest, NamesTheMembersNotConnectedOnTheSuccessLine) {
  // Two of the three displays the preset names are connected; the change still goes ahead and the
  // missing one is named.
  connectDisplays(2);
  const ApplyResult result = runApplyMode(store_, env_, platform_, "mute tv");
  EXPECT_EQ(result.ExitCode, 0) << result.Error;
  EXPECT_EQ(
      result.Output,
      "Applied: Desk Monitor + PC Only \xc2\xb7 Mute TV (KVM) (not connected: VELMO-KVM-TV)\n");
  EXPECT_EQ(store_.Root.LastAppliedPresetID, "velmo-desk-only-tv-off");

  // None of them connected: nothing is changed or recorded.
  store_.Connected = std::make_shared<const std::vector<ConnectedDisplay>>();
  platform_.events.clear();
  const ApplyResult none = runApplyMode(store_, env_, platform_, "velmo-mirror-desk-tv");
  EXPECT_EQ(none.ExitCode, 3);
  EXPECT_NE(none.Error.find("none of the displays this preset names is connected: "),
            std::string::npos)
      << none.Error;
  EXPECT_TRUE(platform_.events.empty());
  EXPECT_EQ(store_.Root.LastAppliedPresetID, "velmo-desk-only-tv-off");
}

TEST_F(ApplyModeTest, AFailedSaveIsReportedAfterTheSuccessLine) {
  connectDisplays(3);
  // Displays are connected first so the change succeeds and only the save fails.
  blockTheFolder();
  const ApplyResult result = runApplyMode(store_, env_, platform_, "velmo-mirror-desk-tv");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Output, "Applied: Mirror Desk Monitor + TV (KVM)\n");
  EXPECT_EQ(result.Error.rfind("Could not write the presets file " + store_.ConfigPath + ": ", 0),
            0u)
      << result.Error;
  // The only newline is the last character: the save error is a single line.
  EXPECT_EQ(result.Error.find('\n'), result.Error.size() - 1) << result.Error;
  EXPECT_EQ(store_.Root.LastAppliedPresetID, "velmo-mirror-desk-tv");
}

TEST_F(ApplyModeTest, NothingMatchedDoesNothingAndSaysSo) {
  // "velmo-tv" is neither a whole ID nor part of any name.
  const ApplyResult result = runApplyMode(store_, env_, platform_, "velmo-tv");
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(result.Error, "no preset matches \"velmo-tv\"\n");
  EXPECT_TRUE(platform_.events.empty());
  EXPECT_EQ(store_.Root.LastAppliedPresetID, "");
  EXPECT_FALSE(testing::fileExists(store_.ConfigPath));
}

// The command acts on the list enumerated when the store was opened; no
// fresh enumeration is made.
TEST_F(ApplyModeTest, UsesTheStoredConnectedList) {
  // The fake output's device name matches the stored display's, but only the stored entry carries
  // the ID SIM7-DISPLAY7.
  FakeOutput output;
  output.deviceName = "\\\\.\\DISPLAY7";
  output.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  output.current = testing::FakeMode{1280, 720, 60, 0, 0};
  platform_.outputs = {output};
  ConnectedDisplay known;
  known.ID = "SIM7-DISPLAY7";
  known.DeviceName = "\\\\.\\DISPLAY7";
  store_.Connected =
      std::make_shared<const std::vector<ConnectedDisplay>>(std::vector<ConnectedDisplay>{known});
  store_.Root.Folders->front().Presets->push_back(
      preset("seven", "Seven", "\"id:SIM7-DISPLAY7 origin:(0,0)\""));

  // The expected events are one change for that device name at its current 1280x720 mode at the
  // origin, then one commit.
  const ApplyResult result = runApplyMode(store_, env_, platform_, "seven");
  EXPECT_EQ(result.ExitCode, 0) << result.Error;
  // Only the stored list knows the ID: enumeration would find no monitor on
  // the output and name it by its device name.
  EXPECT_EQ(platform_.events,
            (std::vector<std::string>{"change \\\\.\\DISPLAY7 fields=0x180020 size=220 1280x720 "
                                      "at (0,0) flags=0x10000011 result=0",
                                      "commit result=0"}));
}

}  // namespace
}  // namespace tessaview
