/*
 * Tests for the functions that reconcile a saved space's display IDs with the displays connected
 * to this PC, run against a fixed desk of three displays and the first folder of the default seed.
 * unknownDisplayIds collects the IDs a space uses that this PC cannot account for, and
 * suggestedDisplays proposes a connected display for each of them. matchSpace then rewrites chosen
 * pairs in place, and its input list must come from unknownDisplayIds on the same folder.
 * isUnchangedStarter decides whether a document is still the untouched seed.
 */
#include "src/store/space_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tessaview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an enabled display whose position is given only by its horizontal origin, which is all
// the position-based suggestions in these tests compare.
ConnectedDisplay connected(const std::string& id, const std::string& device,
                           const std::string& name, std::int64_t x,
                           const std::string& identity = "") {
  ConnectedDisplay display;
  display.ID = id;
  display.DeviceName = device;
  display.Name = name;
  display.OriginX = x;
  display.Enabled = true;
  display.Identity = identity;
  return display;
}

// A laptop panel at the origin, a desk monitor right of it and a TV left.
const std::vector<ConnectedDisplay> kDesk = {
    connected("SIM0001-DISPLAY1", "\\\\.\\DISPLAY1", "Internal Display", 0, "EDID#SIM0001#"),
    connected("DEL41A8-DISPLAY2", "\\\\.\\DISPLAY2", "Dell U2720Q", 2560, "EDID#DEL41A8#7F3"),
    connected("SAM0F9E-DISPLAY3", "\\\\.\\DISPLAY3", "Living Room", -3840, "EDID#SAM0F9E#")};

// The starter's IDs all begin with VELMO-, and none of them matches a display on kDesk, so every
// one of them counts as unknown.
MachineFolder starter() { return itemsOf(defaultVelmoSeed().Folders).front(); }

TEST(SpaceMatch, FindsTheIdsThisPcDoesNotKnow) {
  MachineFolder space;
  space.Monitors = std::vector<MonitorRecord>{{"DEL41A8-DISPLAY2", "Desk", "", "", false},
                                              {"OLD-TV", "TV", "", "", false}};
  space.DisplayAliases = std::map<std::string, std::string>{{"OLD-PANEL", "Panel"}};
  // Preset A adds OLD-PANEL from a plus-joined id and ignores the device name after the plus, and
  // the quoted part with no id adds nothing.
  space.Presets = std::vector<DisplayPreset>{
      {"a", "A", "", "", "\"id:OLD-PANEL+\\\\.\\DISPLAY1 origin:(0,0)\" \"origin:(5,5)\"", ""},
      // The only connected monitor with that hardware code, and one the
      // record knows though it is not connected, are known.
      {"b", "B", "", "", "\"id:SAM0F9E-DISPLAY7\" \"id:ACR0042-DISPLAY4\" \"id:NOPE+OLD-TV\"", ""}};
  MonitorsSeen seen;
  SeenMonitor unplugged;
  unplugged.Identity = "EDID#ACR0042#1";
  unplugged.DisplayID = "ACR0042-DISPLAY4";
  seen.Monitors.push_back(unplugged);
  // The expected order follows where each ID first appears: monitor records, then aliases, then
  // preset commands. OLD-TV shows up again in preset B but is listed only once.
  EXPECT_THAT(unknownDisplayIds(space, kDesk, seen), ElementsAre("OLD-TV", "OLD-PANEL", "NOPE"));

  // The fixed starter names no display of any PC.
  EXPECT_THAT(unknownDisplayIds(starter(), kDesk, {}),
              ElementsAre("VELMO-DESK-MONITOR", "VELMO-KVM-TV", "VELMO-PC-SCREEN"));
}

TEST(SpaceMatch, SuggestsByNameThenHardwareCodeThenPosition) {
  MachineFolder space;
  space.Monitors = std::vector<MonitorRecord>{{"TV-AT-HOME", "living room", "", "", false}};
  // Every unknown ID carries an origin, so each name or code match below wins over a position
  // clash.
  space.Presets =
      std::vector<DisplayPreset>{{"a", "A", "", "",
                                  "\"id:PANEL origin:(0,0)\" \"id:DEL41A8-DISPLAY9 origin:(0,0)\" "
                                  "\"id:TV-AT-HOME origin:(2560,0)\" \"id:ELSE origin:(99,0)\"",
                                  ""}};
  // The list is given by hand, and the result keeps its order, with one entry for each ID. Case is
  // ignored when a label is compared with a display name, since "living room" matches "Living
  // Room". ELSE gets an empty entry because no display sits at x 99.
  const std::vector<std::string> unknown = {"TV-AT-HOME", "PANEL", "DEL41A8-DISPLAY9", "ELSE"};
  // The TV by its label, though a preset puts it where the desk monitor is;
  // the desk monitor by its code, though the panel's origin is its too.
  EXPECT_THAT(suggestedDisplays(space, unknown, kDesk),
              ElementsAre("SAM0F9E-DISPLAY3", "SIM0001-DISPLAY1", "DEL41A8-DISPLAY2", ""));

  // The starter on this desk: its desk monitor goes where the main display
  // is; nothing tells where its TV and PC screen are.
  const MachineFolder home = starter();
  EXPECT_THAT(suggestedDisplays(home, unknownDisplayIds(home, kDesk, {}), kDesk),
              ElementsAre("SIM0001-DISPLAY1", "", ""));
}

TEST(SpaceMatch, RewritesEveryCommandMonitorAndAliasOfThePairsChosen) {
  MachineFolder space = starter();
  const std::vector<std::string> unknown = unknownDisplayIds(space, kDesk, {});
  // The pairs map unknown starter IDs to connected IDs, and the KVM TV is left out on purpose so
  // the test can check that an unchosen ID survives.
  ASSERT_TRUE(matchSpace(&space,
                         {{"VELMO-DESK-MONITOR", "DEL41A8-DISPLAY2"},
                          {"VELMO-PC-SCREEN", "SIM0001-DISPLAY1"}},
                         unknown, kDesk)
                  .ok());
  // The record keeps its label and takes only the new ID. The alias moves to the new key in the
  // same way.
  EXPECT_EQ((*space.Monitors)[0].ID, "DEL41A8-DISPLAY2");
  EXPECT_EQ((*space.Monitors)[0].Label, "Desk Monitor");
  EXPECT_EQ(space.DisplayAliases->count("VELMO-DESK-MONITOR"), 0u);
  EXPECT_EQ(space.DisplayAliases->at("DEL41A8-DISPLAY2"), "Desk Monitor");
  EXPECT_EQ(space.DisplayAliases->count("VELMO-KVM-TV"), 1u) << "a pair not chosen stays";
  for (const DisplayPreset& preset : *space.Presets) {
    EXPECT_EQ(preset.Command.find("VELMO-DESK-MONITOR"), std::string::npos) << preset.Command;
    EXPECT_EQ(preset.Command.find("VELMO-PC-SCREEN"), std::string::npos) << preset.Command;
  }
  // Both chosen IDs are replaced inside one command, and every other part of the command stays
  // exactly as it was.
  EXPECT_EQ((*space.Presets)[2].Command,
            "displayplacer \"id:DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)\" "
            "\"id:SIM0001-DISPLAY1 res:1920x1080 origin:(1920,0)\" \"id:VELMO-KVM-TV "
            "enabled:false\"");
  // Once the pairs are written, the replacement IDs are known on this desk and only the unchosen
  // TV remains unknown.
  EXPECT_THAT(unknownDisplayIds(space, kDesk, {}), ElementsAre("VELMO-KVM-TV"));
  EXPECT_FALSE(isUnchangedStarter(PresetsRoot{3, "", "", std::vector<MachineFolder>{space}}));
}

TEST(SpaceMatch, RefusesPairsThatCannotBeWrittenAndChangesNothing) {
  const MachineFolder before = starter();
  const std::vector<std::string> unknown = unknownDisplayIds(before, kDesk, {});
  std::vector<ConnectedDisplay> odd = kDesk;
  odd.push_back(connected("BAD ID", "\\\\.\\DISPLAY4", "Odd", 9000));
  // Each case breaks exactly one rule, in this order: the source is not unknown, the target is not
  // connected, the target ID contains a space, or two sources share one target.
  const struct {
    std::map<std::string, std::string> pairs;
    const char* error;
  } cases[] = {
      {{{"DEL41A8-DISPLAY2", "SIM0001-DISPLAY1"}},
       "DEL41A8-DISPLAY2 is no ID of this space that this PC does not know"},
      {{{"VELMO-KVM-TV", "GONE-DISPLAY9"}}, "GONE-DISPLAY9 is no connected display"},
      {{{"VELMO-KVM-TV", "BAD ID"}}, "BAD ID cannot be written in a command"},
      {{{"VELMO-KVM-TV", "SIM0001-DISPLAY1"}, {"VELMO-PC-SCREEN", "SIM0001-DISPLAY1"}},
       "SIM0001-DISPLAY1 is paired with more than one ID"},
  };
  for (const auto& c : cases) {
    MachineFolder space = before;
    const Status status = matchSpace(&space, c.pairs, unknown, odd);
    EXPECT_EQ(status.message(), c.error);
    // Comparing the copy with the original shows that a refused match leaves the folder untouched.
    EXPECT_TRUE(space == before) << c.error;
  }
  // The unknown list is computed again after the edit, because SIM0001 now counts as known and
  // sits in the space as a monitor ID, so it cannot be taken as a target.
  MachineFolder space = before;
  (*space.Monitors)[0].ID = "SIM0001-DISPLAY1";
  EXPECT_EQ(matchSpace(&space, {{"VELMO-KVM-TV", "SIM0001-DISPLAY1"}},
                       unknownDisplayIds(space, kDesk, {}), kDesk)
                .message(),
            "SIM0001-DISPLAY1 is in this space already");
}

TEST(SpaceMatch, TellsTheUnchangedStarterDocument) {
  PresetsRoot root = defaultVelmoSeed();
  EXPECT_TRUE(isUnchangedStarter(root));
  root.LastAppliedPresetID = "velmo-tv-main";
  // The last applied preset is not part of any folder, so changing it still leaves the document
  // counting as the starter.
  EXPECT_TRUE(isUnchangedStarter(root)) << "applying a preset changes no space";
  (*(*root.Folders)[0].Presets)[0].Name = "Mine";
  EXPECT_FALSE(isUnchangedStarter(root));
  root = defaultVelmoSeed();
  // A second folder, even an empty one, is enough to make the document differ from the seed.
  root.Folders->push_back(MachineFolder{});
  EXPECT_FALSE(isUnchangedStarter(root));
  // A folder with no monitors, aliases or presets has no IDs, so nothing in it can be unknown.
  EXPECT_THAT(unknownDisplayIds(MachineFolder{}, kDesk, {}), IsEmpty());
}

}  // namespace
}  // namespace tessaview
