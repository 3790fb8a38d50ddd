// The starter document made from the displays connected now: which presets
// a desk gets, named how, and when the fixed document stays.
#include "src/store/desk_starter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "src/sim/simulated_displays.h"
#include "src/sim/simulated_topology_form.h"
#include "src/store/store.h"
#include "tests/support/fake_env.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

// The fixture is found through TESSAVIEW_SOURCE_DIR, so the test does not depend on the working
// directory.
std::string laptopTwoGpus() {
  return testing::readFile(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/laptop-two-gpus.json");
}

// One graphics card with a desk monitor on and a portable monitor off.
const char kTwoExternals[] = R"({"adapters": [{"name": "Simulated Graphics", "sources": %d%s}],
  "targets": [
    {"id": 1, "edid": "DEL41A8", "name": "Desk Monitor", "technology": 10,
     "modes": ["2560x1440@60", "1920x1080@60"],
     "path": {"source": 0, "x": 0, "y": 0, "width": 2560, "height": 1440}},
    {"id": 2, "edid": "ASU1A2B", "name": "Portable Monitor",
     "modes": ["1920x1080@60"]}%s]%s})";

// `adapter` adds to the card's members, `more` to the targets, `rest` to the file's.
std::string twoExternals(const std::string& adapter = "", const std::string& more = "",
                         const std::string& rest = "", int sources = 2) {
  char text[2048];
  // The placeholders take, in order, the source count and then the adapter, target and top-level
  // additions, so each piece must begin with a comma when it is not empty.
  std::snprintf(text, sizeof text, kTwoExternals, sources, adapter.c_str(), more.c_str(),
                rest.c_str());
  return text;
}

// `env` must be declared before `displays`, because members are built in declaration order and
// `displays` is constructed from `env`.
struct Desk {
  testing::FakeEnv env;
  SimulatedDisplays displays{env};

  // A parse failure is reported without stopping the test, which then runs with whatever topology
  // was read.
  explicit Desk(const std::string& topologyJson) {
    SimulatedTopology topology;
    const Status read = topologyFromJson(topologyJson, &topology);
    EXPECT_TRUE(read.ok()) << read.message();
    displays.topology = std::move(topology);
  }
};

// "<id>: <name> / <subtitle>" per preset, in order.
std::vector<std::string> presetLines(const PresetsRoot& root) {
  // Only the first folder is read, and at() throws if the document has no folder.
  std::vector<std::string> lines;
  for (const DisplayPreset& preset : itemsOf(itemsOf(root.Folders).at(0).Presets)) {
    lines.push_back(preset.ID + ": " + preset.Name + " / " + preset.Subtitle);
  }
  return lines;
}

// In the extend preset, displays are placed left to right by their preferred modes. The panel sits
// at x 0, the 1920-wide panel puts the desk monitor at 1920, and 1920 plus 2560 puts the TV at
// 4480. The mirror preset joins the two ids with "+" and gives a resolution but no refresh rate.
TEST(DeskStarter, LaptopWithTwoGraphicsCards) {
  Desk desk(laptopTwoGpus());
  const std::optional<PresetsRoot> root = starterFromDesk(desk.displays, {});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Version, 3);
  EXPECT_EQ(root->SelectedFolderID, "this-pc");
  ASSERT_EQ(itemsOf(root->Folders).size(), 1u);
  const MachineFolder& space = itemsOf(root->Folders)[0];
  EXPECT_EQ(space.ID, "this-pc");
  EXPECT_EQ(space.Name, "This PC");
  const std::vector<MonitorRecord> monitors{
      {"SIM0001-DISPLAY1", "Internal Display", "", "laptopcomputer", false},
      {"DEL41A8-DISPLAY4", "Desk Monitor", "", "display", false},
      {"SAM0F9E-DISPLAY5", "Living Room", "", "display", false},
  };
  // The internal panel is recorded with the "laptopcomputer" kind and the external monitors with
  // "display".
  EXPECT_EQ(itemsOf(space.Monitors), monitors);
  // The panel is on the other card: only the desk monitor and the TV can
  // show one picture, and the TV is larger than the desk monitor.
  EXPECT_EQ(
      presetLines(*root),
      (std::vector<std::string>{
          "this-pc-extend: All displays side by side / ",
          "this-pc-mirror: One picture on Desk Monitor and Living Room / Internal Display off",
          "this-pc-main: Internal Display alone / Desk Monitor and Living Room off",
          "this-pc-largest: Living Room alone / Internal Display and Desk Monitor off",
      }));
  // The TV, off, joins at its preferred mode right of the desk monitor, top aligned.
  EXPECT_EQ(itemsOf(space.Presets)[0].Command,
            "displayplacer \"id:SIM0001-DISPLAY1 res:1920x1200 hz:165 origin:(0,0)\" "
            "\"id:DEL41A8-DISPLAY4 res:2560x1440 hz:144 origin:(1920,0)\" "
            "\"id:SAM0F9E-DISPLAY5 res:3840x2160 hz:60 origin:(4480,0)\"");
  // The first size of the desk monitor's that the TV shows too.
  EXPECT_EQ(itemsOf(space.Presets)[1].Command,
            "displayplacer \"id:DEL41A8-DISPLAY4+SAM0F9E-DISPLAY5 res:1920x1080 origin:(0,0)\" "
            "\"id:SIM0001-DISPLAY1 enabled:false\"");
}

// The presets here are extend; mirror, only when the card can clone and Windows can be asked; main
// alone; and the largest display other than the main one alone. The subtitle names the displays
// turned off, joined by "and", and is empty when none are. A cloneLimit of 1 removes the mirror,
// and a limit of 2 with three monitors mirrors the first two. A single display gets no mirror and
// no largest preset.
TEST(DeskStarter, PresetsFollowTheDesk) {
  const struct {
    const char* story;
    std::string desk;
    std::vector<std::string> presets;
  } cases[] = {
      {"two monitors on one card",
       twoExternals(),
       {"this-pc-extend: All displays side by side / ",
        "this-pc-mirror: One picture on Desk Monitor and Portable Monitor / ",
        "this-pc-main: Desk Monitor alone / Portable Monitor off",
        "this-pc-largest: Portable Monitor alone / Desk Monitor off"}},
      {"a card that shows one picture on one monitor only: no mirror",
       twoExternals(", \"cloneLimit\": 1"),
       {"this-pc-extend: All displays side by side / ",
        "this-pc-main: Desk Monitor alone / Portable Monitor off",
        "this-pc-largest: Portable Monitor alone / Desk Monitor off"}},
      {"three monitors on a card that mirrors two: the first two",
       twoExternals(", \"cloneLimit\": 2",
                    R"(, {"id": 3, "edid": "SAM0F9E", "name": "Living Room",
                          "modes": ["3840x2160@60", "1920x1080@60"]})",
                    "", 3),
       {"this-pc-extend: All displays side by side / ",
        "this-pc-mirror: One picture on Desk Monitor and Portable Monitor / Living Room off",
        "this-pc-main: Desk Monitor alone / Portable Monitor and Living Room off",
        "this-pc-largest: Living Room alone / Desk Monitor and Portable Monitor off"}},
      {"a locked screen lists the displays, but Windows cannot be asked about a mirror",
       twoExternals("", "", R"(, "session": "locked")"),
       {"this-pc-extend: All displays side by side / ",
        "this-pc-main: Desk Monitor alone / Portable Monitor off",
        "this-pc-largest: Portable Monitor alone / Desk Monitor off"}},
      {"one display: nothing to mirror and no other display",
       R"({"targets": [{"id": 1, "name": "Desk Monitor", "modes": ["1920x1080@60"],
           "path": {"source": 0, "x": 0, "y": 0, "width": 1920, "height": 1080}}]})",
       {"this-pc-extend: All displays side by side / ", "this-pc-main: Desk Monitor alone / "}},
  };
  // Each case builds a fresh Desk, so its environment and topology are independent.
  for (const auto& c : cases) {
    Desk desk(c.desk);
    const std::optional<PresetsRoot> root = starterFromDesk(desk.displays, {});
    ASSERT_TRUE(root) << c.story;
    EXPECT_EQ(presetLines(*root), c.presets) << c.story;
  }
}

// Each of these desks yields no document at all, rather than one with fewer presets.
TEST(DeskStarter, NoneWhereTheDisplaysCannotBeChangedOrAreNotKnown) {
  const struct {
    const char* story;
    std::string desk;
  } cases[] = {
      {"a remote session", twoExternals("", "", R"(, "session": "remote")")},
      {"a process outside the user's session", twoExternals("", "", R"(, "session": "service")")},
      {"no display connected",
       R"({"targets": [{"id": 1, "name": "Desk Monitor", "connected": false}]})"},
      {"no display-configuration interface",
       twoExternals("", "", R"(, "setDisplayConfig": "missing")")},
  };
  for (const auto& c : cases) {
    Desk desk(c.desk);
    EXPECT_FALSE(starterFromDesk(desk.displays, {})) << c.story;
  }
}

// The store's first start names the monitors as its connected list does, so
// that the space's monitors are live at once.
TEST(DeskStarter, FirstStartWritesItWithTheConnectedDisplayIDs) {
  // On first start NewStore writes the starter document. The space's monitor IDs match the
  // connected list entry for entry and in order, and exactly one file is saved at the presets
  // path.
  Desk desk(laptopTwoGpus());
  const std::unique_ptr<Store> store = NewStore(desk.env, desk.displays);
  const MachineFolder& space = itemsOf(store->Root.Folders).at(0);
  EXPECT_EQ(space.ID, "this-pc");
  std::vector<std::string> monitorIDs, connectedIDs;
  for (const MonitorRecord& monitor : itemsOf(space.Monitors)) monitorIDs.push_back(monitor.ID);
  for (const ConnectedDisplay& display : *store->Connected) connectedIDs.push_back(display.ID);
  EXPECT_EQ(monitorIDs, connectedIDs);
  EXPECT_EQ(desk.env.files.count("/home/ana/.config/lumivane/presets.json"), 1u);
}

}  // namespace
}  // namespace tessaview
