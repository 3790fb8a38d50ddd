// The topology form of the simulated displays, driven through the Platform
// calls: each case reads a state file's text, makes its calls and reads the
// arrangement back from the state file's text written after them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/base/unicode.h"
#include "src/sim/simulated_config.h"
#include "src/sim/simulated_displays.h"
#include "src/sim/simulated_topology_form.h"
#include "tests/support/topology_desk_file.h"

namespace tessaview {
namespace {

// The one adapter's LUID where the file gives none.
constexpr LUID kAdapter{73296, 0};

using nlohmann::json;

// The one-adapter desk: panel on source 0, desk monitor on source 1, TV off.
json desk() { return json::parse(topologyToJson(testing::topologyDeskFile())); }

// Fatal assertions here return only from this helper, not from the calling test, so on a refused
// file the test goes on with `displays` left as it was. The JSON is dumped to text first so the
// file passes through the same text reader that real state files use.
void load(SimulatedDisplays& displays, const json& file) {
  SimulatedTopology topology;
  const Status read = topologyFromJson(file.dump(), &topology);
  ASSERT_TRUE(read.ok()) << read.message();
  displays.topology = std::move(topology);
}

// The arrangement in the state file written from the displays, one target a
// line: "<id>: s<source> <w>x<h>@<hz> at (<x>,<y>)" or "<id>: off".
std::string arrangement(SimulatedDisplays& displays) {
  // The arrangement is taken from the state file as written and then read back. A member that is
  // dropped or changed on writing therefore shows up as a difference in the arrangement, not only
  // in memory.
  const std::string written = stateToJson(displays.stateSnapshot());
  SimulatedTopology reread;
  // EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that returns
  // a value. If the reread fails, the loop below simply walks whatever `reread` holds.
  EXPECT_TRUE(topologyFromJson(written, &reread).ok()) << written;
  std::string out;
  // Targets come out in the order the written file lists them. Each test's expected string depends
  // on that order.
  for (const TopologyTarget& t : reread.targets) {
    out += std::to_string(t.id) + ": ";
    // A target with no path is off. Its `lastSource` is not shown, so two states that differ only
    // there give the same text.
    if (t.path) {
      const TopologyPath& p = *t.path;
      // The rate is printed from its stored text, so a whole rate such as 60 prints as "60", not
      // as a fraction.
      out += "s" + std::to_string(p.source) + " " + std::to_string(p.width) + "x" +
             std::to_string(p.height) + "@" + p.hz.text + " at (" + std::to_string(p.x) + "," +
             std::to_string(p.y) + ")";
      // The rotation is added only when it is not zero. The desk's lines therefore carry no " r"
      // part.
      if (p.rotation) out += " r" + std::to_string(p.rotation);
    } else {
      out += "off";
    }
    out += "\n";
  }
  return out;
}

// The arrangement `desk()` gives once loaded, unchanged: panel and desk monitor side by side, TV
// off. Tests compare against it to show that a call left everything as it was.
const char kDeskArrangement[] =
    "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,0)\n3: off\n";

// --- Reading the file ------------------------------------------------------

struct FileCase {
  // Printed with each failure so the case can be found.
  const char* name;
  // Changes one member or a few of a fresh copy of the desk file.
  std::function<void(json&)> edit;
  const char* refusal;  // a part of the reason; "" when the file is read
};

// Each rule appears as a pair of cases, one edit the reader accepts and a near one it refuses. The
// refusal is matched as a substring of the error message, so reworded messages must keep these
// fragments.
TEST(TopologyFileTest, EachRuleLetsOneFileThroughAndRefusesAnother) {
  const std::vector<FileCase> cases = {
      {"distinct ids", [](json& f) { f["targets"][2]["id"] = 7; }, ""},
      {"one id twice", [](json& f) { f["targets"][2]["id"] = 2; }, "two targets have the ID 2"},
      {"edid with lower-case hex", [](json& f) { f["targets"][2]["edid"] = "SAM0f9e"; }, ""},
      {"edid of two letters", [](json& f) { f["targets"][2]["edid"] = "SA0F9E1"; }, "bad edid"},
      {"turned panel",
       [](json& f) {
         // Turning the panel swaps its width and height along with rotation 90. The desk monitor
         // moves to x 1600, the turned panel's new right edge, so the two surfaces still meet
         // without overlapping.
         f["targets"][0]["path"].update({{"width", 1600}, {"height", 2560}, {"rotation", 90}});
         // With the panel now 1600 wide, this puts the monitor directly against it.
         f["targets"][1]["path"]["x"] = 1600;
       },
       ""},
      {"rotation 45", [](json& f) { f["targets"][0]["path"]["rotation"] = 45; }, "bad rotation"},
      {"TV unplugged and off", [](json& f) { f["targets"][2]["connected"] = false; }, ""},
      {"TV unplugged but on",
       [](json& f) {
         // Unplugging alone is accepted while the TV is off, as the case before shows. Giving it a
         // path as well is what gets refused.
         f["targets"][2]["connected"] = false;
         // Members left out of this path take their defaults.
         f["targets"][2]["path"] = {{"source", 2}, {"x", 5120}, {"width", 1920}, {"height", 1080}};
       },
       "not connected"},
      {"clone with one surface",
       [](json& f) {
         // Both targets on source 0 with the same 1920x1080 surface make a clone. The panel is
         // resized on the next lines so the two surfaces match.
         f["targets"][1]["path"] = {{"source", 0}, {"width", 1920}, {"height", 1080}};
         // An active target's `lastSource` must be its path's source, as the "lastSource not the
         // path's" case checks.
         f["targets"][1]["lastSource"] = 0;
         // Without this resize the panel keeps 2560x1600 while the monitor asks 1920x1080 of the
         // same source. That is the refused "two surfaces" case below.
         f["targets"][0]["path"].update({{"width", 1920}, {"height", 1080}});
       },
       ""},
      {"clone with two surfaces",
       [](json& f) {
         // Same as the accepted clone but with the panel left at 2560x1600, so source 0 would
         // carry two surfaces of different sizes.
         f["targets"][1]["path"] = {{"source", 0}, {"width", 1920}, {"height", 1080}};
         f["targets"][1]["lastSource"] = 0;
       },
       "different surfaces"},
      {"offered rate", [](json& f) { f["targets"][1]["path"]["hz"] = 60; }, ""},
      {"rate not offered", [](json& f) { f["targets"][1]["path"]["hz"] = 75; }, "2560x1440@75"},
      {"source in range",
       [](json& f) {
         // Source 2 is in range on the desk, while source 3 in the next case is refused with a
         // message naming it.
         f["targets"][1]["path"]["source"] = 2;
         // Kept in step with the new path's source so only the source rule is under test.
         f["targets"][1]["lastSource"] = 2;
       },
       ""},
      {"source out of range", [](json& f) { f["targets"][1]["path"]["source"] = 3; }, "source 3"},
      {"surfaces touching", [](json& f) { f["targets"][1]["path"]["y"] = 1600; }, ""},
      {"surfaces overlapping", [](json& f) { f["targets"][1]["path"]["x"] = 2559; }, "overlap"},
      {"nothing on, nothing at the origin",
       [](json& f) {
         // With every target off there is no surface at all, and the origin rule is not applied.
         f["targets"][0]["path"] = nullptr;
         f["targets"][1]["path"] = nullptr;
       },
       ""},
      {"nothing at the origin",
       [](json& f) {
         // The panel spans x -1 to 2558, so no surface starts at (0,0). The monitor at 2560 is
         // still clear of it.
         f["targets"][0]["path"].update({{"x", -1}});
       },
       "no source is at (0,0)"},
      {"lastSource of an off target", [](json& f) { f["targets"][2]["lastSource"] = 0; }, ""},
      {"lastSource not the path's", [](json& f) { f["targets"][1]["lastSource"] = 2; },
       "lastSource"},
      {"a mode that is no mode", [](json& f) { f["targets"][2]["modes"] = {"3840x2160"}; },
       "is not a mode"},
      {"unknown setDisplayConfig", [](json& f) { f["setDisplayConfig"] = "sometimes"; },
       "setDisplayConfig"},
  };
  // Each case starts from its own fresh desk copy, so one edit never carries into the next case.
  for (const FileCase& c : cases) {
    json file = desk();
    c.edit(file);
    SimulatedState state;
    // The whole-state reader is used, not `topologyFromJson`, so the form detection is covered
    // too. A readable file must also come out in the topology form, which is why `state.topology`
    // is checked.
    const Status read = stateFromJson(file.dump(), &state);
    // An empty refusal string marks a case the reader must accept.
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(read.ok() && state.topology) << c.name << ": " << read.message();
    } else {
      EXPECT_FALSE(read.ok()) << c.name;
      EXPECT_NE(read.message().find(c.refusal), std::string::npos)
          << c.name << ": " << read.message();
    }
  }
}

// The files are read from the source tree through the TESSAVIEW_SOURCE_DIR path. A file that
// cannot be opened gives empty text, which the status check then reports by name.
TEST(TopologyFileTest, TheExampleFilesReadInTheirFormsAndTheTopologyOneIsTheBuiltInDesk) {
  // Returns the state even when reading failed. The assertions after each call then stop the test
  // on an empty result.
  const auto read = [](const std::string& name) {
    std::ifstream in(std::string(TESSAVIEW_SOURCE_DIR) + "/tests/data/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    SimulatedState state;
    const Status status = stateFromJson(text.str(), &state);
    EXPECT_TRUE(status.ok()) << name << ": " << status.message();
    return state;
  };
  const SimulatedState topology = read("topology-desk.json");
  ASSERT_TRUE(topology.topology);
  EXPECT_EQ(topology.topology->targets.size(), 3u);
  // The built-in desk is the two-GPU laptop written out.
  const SimulatedState laptop = read("laptop-two-gpus.json");
  ASSERT_TRUE(laptop.topology);
  // Compared as written JSON, so any member that differs, including defaults, shows up in the
  // failure text.
  EXPECT_EQ(topologyToJson(*laptop.topology), topologyToJson(builtInTopologyDesk()));
  EXPECT_EQ(builtInTopologyDesk().settleMs, 300);
  EXPECT_EQ(builtInTopologyDesk().database.size(), 1u);
  const SimulatedState outputs = read("outputs-desk.json");
  // A file in the outputs form leaves `topology` empty and fills `outputs` instead.
  EXPECT_FALSE(outputs.topology);
  EXPECT_EQ(outputs.outputs.size(), 3u);
}

// Even an empty outputs array counts as the second form, so only the presence of the member
// matters.
TEST(TopologyFileTest, AFileWithBothFormsCannotBeRead) {
  json file = desk();
  // An empty array is enough to make the file carry both forms.
  file["outputs"] = json::array();
  SimulatedState state;
  EXPECT_FALSE(stateFromJson(file.dump(), &state).ok());
}

// The first target gives only a path size, and the second only an id and modes. Every other member
// comes from defaults, and the check is on what `topologyToJson` writes back.
TEST(TopologyFileTest, MembersNotGivenTakeTheirDefaultsAndAreAllWrittenBack) {
  SimulatedTopology topology;
  ASSERT_TRUE(topologyFromJson(R"({"targets": [
      {"path": {"width": 1920, "height": 1080}},
      {"id": 9, "modes": ["1280x1024@75", "1280x1024@60"]}]})",
                               &topology)
                  .ok());
  // Reading the written text back shows which members are written and with what values.
  const json written = json::parse(topologyToJson(topology));
  EXPECT_EQ(written["adapter"], "Simulated Graphics");
  EXPECT_EQ(written["sources"], 2);
  EXPECT_EQ(written["setDisplayConfig"], "works");
  const json& first = written["targets"][0];
  EXPECT_EQ(first["id"], 1);
  // With no edid given, it is formed from the target's id: id 1 gives "SIM0001" and id 9 gives
  // "SIM0009".
  EXPECT_EQ(first["edid"], "SIM0001");
  EXPECT_EQ(first["path"]["hz"], 60) << "the first rate of that size";
  EXPECT_EQ(first["path"]["rotation"], 0);
  EXPECT_EQ(first["lastSource"], 0);
  const json& second = written["targets"][1];
  EXPECT_EQ(second["edid"], "SIM0009");
  // Source 0 is already taken by the first target's active path, so the off second target gets 1.
  EXPECT_EQ(second["lastSource"], 1) << "the lowest source without an active path";
  for (const char* member :
       {"id", "edid", "name", "monitorString", "technology", "modes", "connected", "path",
        "lastSource", "refuse", "refuseConfig", "ignore"}) {
    EXPECT_TRUE(second.contains(member)) << member;
  }
  // A connector is written only when the file gave one. The other members listed above are always
  // written.
  EXPECT_FALSE(second.contains("connector")) << "computed while not given";
  EXPECT_EQ(second["monitorString"], "Generic PnP Monitor");
  EXPECT_EQ(second["technology"], 5);
}

// --- What GDI answers ------------------------------------------------------

DISPLAY_DEVICEW device(SimulatedDisplays& d, const char* name, DWORD index, BOOL* found) {
  // Win32 requires `cb` to hold the record's size before the call.
  DISPLAY_DEVICEW record{};
  record.cb = sizeof record;
  *found = d.EnumDisplayDevicesW(name ? toWide(name)->c_str() : nullptr, index, &record, 0);
  return record;
}

std::string text(const WCHAR* field) { return fromWide(field, SIZE_MAX); }

BOOL settings(SimulatedDisplays& d, const char* name, DWORD mode, DEVMODEW* record) {
  *record = DEVMODEW{};
  record->dmSize = sizeof *record;
  return d.EnumDisplaySettingsExW(toWide(name)->c_str(), mode, record, 0);
}

// The panel is resized to 1920x1080, and the desk monitor and TV share source 1 at x 1920. This
// makes a desk of two surfaces, with source 2 off.
TEST(TopologyGdiTest, AMirrorIsOneOutputWithTwoMonitorsAndAnOffSourceHasNone) {
  SimulatedDisplays displays;
  json file = desk();
  // Matching the mirrored surface's size keeps the panel and source 1 side by side without
  // overlap.
  file["targets"][0]["path"].update({{"width", 1920}, {"height", 1080}});
  file["targets"][1]["path"] = {{"source", 1}, {"x", 1920}, {"width", 1920}, {"height", 1080}};
  file["targets"][2]["path"] = {{"source", 1}, {"x", 1920}, {"width", 1920}, {"height", 1080}};
  // The TV's `lastSource` must follow its new path's source, or the file would be refused.
  file["targets"][2]["lastSource"] = 1;
  load(displays, file);

  BOOL found = 0;
  // Expected state flags for outputs 1 to 3 in order: the primary on source 0, the mirror on
  // source 1, and 0 for source 2, which is off.
  const DWORD flags[] = {DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE,
                         DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0};
  for (DWORD i = 0; i < 3; ++i) {
    const DISPLAY_DEVICEW output = device(displays, nullptr, i, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(text(output.DeviceName), "\\\\.\\DISPLAY" + std::to_string(i + 1));
    EXPECT_EQ(text(output.DeviceString), "Simulated Graphics");
    EXPECT_EQ(output.StateFlags, flags[i]) << i;
  }
  // Only three outputs exist, one per source.
  device(displays, nullptr, 3, &found);
  EXPECT_FALSE(found);

  // Monitors under DISPLAY2 come in target order: the desk monitor first, then the TV.
  const DISPLAY_DEVICEW deskMonitor = device(displays, "\\\\.\\DISPLAY2", 0, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(text(deskMonitor.DeviceName), "\\\\.\\DISPLAY2\\Monitor0");
  EXPECT_EQ(text(deskMonitor.DeviceID),
            "MONITOR\\DEL41A8\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002");
  EXPECT_EQ(deskMonitor.StateFlags, 0x3u);
  const DISPLAY_DEVICEW tv = device(displays, "\\\\.\\DISPLAY2", 1, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(text(tv.DeviceName), "\\\\.\\DISPLAY2\\Monitor1");
  EXPECT_EQ(text(tv.DeviceID), "MONITOR\\SAM0F9E\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0003");
  // The mirror has exactly two monitors, so index 2 is not found.
  device(displays, "\\\\.\\DISPLAY2", 2, &found);
  EXPECT_FALSE(found);
  device(displays, "\\\\.\\DISPLAY3", 0, &found);
  EXPECT_FALSE(found) << "an off source has no monitor";

  DEVMODEW mode;
  // The current settings are the shared 1920x1080 surface at x 1920.
  ASSERT_TRUE(settings(displays, "\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPosition.x, 1920);
  EXPECT_EQ(mode.dmPelsWidth, 1920u);
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  // Mode indexes walk the first target's modes: the desk monitor's.
  ASSERT_TRUE(settings(displays, "\\\\.\\DISPLAY2", 0, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 2560u);
  EXPECT_EQ(mode.dmDisplayFrequency, 144u);
  EXPECT_TRUE(settings(displays, "\\\\.\\DISPLAY2", 2, &mode));
  EXPECT_FALSE(settings(displays, "\\\\.\\DISPLAY2", 3, &mode));
  // An off source with no earlier surface answers nothing for current, registry or indexed modes.
  for (DWORD which : {ENUM_CURRENT_SETTINGS, ENUM_REGISTRY_SETTINGS, DWORD{0}}) {
    EXPECT_FALSE(settings(displays, "\\\\.\\DISPLAY3", which, &mode))
        << "source 2 is off and never had a surface: " << which;
  }
}

// DISPLAY2 is switched off at once, with flags 0 and a zero size and position. The registry
// settings must still hold the 2560-wide surface at x 2560.
TEST(TopologyGdiTest, ASourceSwitchedOffKeepsItsLastSurfaceInTheRegistry) {
  SimulatedDisplays displays;
  load(displays, desk());
  DEVMODEW off{};
  off.dmSize = sizeof off;
  // Width and height are 0 and marked as given; that is what asks for the source to go off.
  off.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
  ASSERT_EQ(displays.ChangeDisplaySettingsExW(toWide("\\\\.\\DISPLAY2")->c_str(), &off, 0), 0);
  DEVMODEW mode;
  EXPECT_FALSE(settings(displays, "\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
  ASSERT_TRUE(settings(displays, "\\\\.\\DISPLAY2", ENUM_REGISTRY_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 2560u);
  EXPECT_EQ(mode.dmPosition.x, 2560);
  BOOL found = 0;
  // Output 2 is no longer attached to the desktop, so its state flags are 0.
  EXPECT_EQ(device(displays, nullptr, 1, &found).StateFlags, 0u);
}

// --- Changes through GDI ---------------------------------------------------

struct Change {
  // A null device marks a commit of the staged changes, made as ChangeDisplaySettingsExW(nullptr,
  // nullptr, 0).
  const char* device;  // nullptr: the commit
  DWORD width = 0, height = 0;
  LONG x = 0, y = 0;
  // By default each change is only staged and needs a later commit. A case that passes 0 asks for
  // the change at once.
  DWORD flags = CDS_NORESET;
  DWORD hz = 0;  // not 0: asked with DM_DISPLAYFREQUENCY
  // The result the call must return.
  LONG result = 0;
};

struct GdiCase {
  const char* name;
  std::function<void(json&)> edit;
  std::vector<Change> calls;
  // Compared to the arrangement after all calls. "" means the calls must leave the arrangement
  // exactly as it was.
  const char* after;  // the arrangement; "" for the desk as it was
};

// Fields follow the aggregate order device, width, height, x, y, flags, hz, result. The commit
// passes flags 0 and expects `result`.
Change commitAnswering(LONG result) { return Change{nullptr, 0, 0, 0, 0, 0, 0, result}; }

// Worked examples from the cases. A surface asked at (0,100) overlaps the primary and is moved
// right of the rightmost surface, ending at (2560,100). Making DISPLAY2 primary at x 2560 shifts
// every surface by -2560. Moving the primary to -100 and the monitor to 2460 is shifted back by
// +100, so nothing changes.
TEST(TopologyGdiTest, ChangesFollowWindowsRulesOrChangeNothing) {
  // For cases that play out on the desk as it is.
  const auto none = [](json&) {};
  const std::vector<GdiCase> cases = {
      {"an off source is switched on with the target that names it",
       none,
       {{"\\\\.\\DISPLAY3", 3840, 2160, 5120, 0}, commitAnswering(0)},
       "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,0)\n"
       "3: s2 3840x2160@60 at (5120,0)\n"},
      {"a size the target lacks",
       none,
       {{"\\\\.\\DISPLAY3", 2560, 1440, 5120, 0, CDS_NORESET, 0, DISP_CHANGE_BADMODE},
        commitAnswering(0)},
       ""},
      {"no connected target is left to switch on",
       [](json& f) {
         // A fourth source gives a DISPLAY4. The only off target, the TV, is unplugged, so there
         // is no target to turn on for it, and the change fails.
         f["sources"] = 4;
         f["targets"][2]["connected"] = false;
       },
       {{"\\\\.\\DISPLAY4", 1920, 1080, 5120, 0, CDS_NORESET, 0, DISP_CHANGE_FAILED},
        commitAnswering(0)},
       ""},
      {"an asked rate the size offers",
       none,
       {{"\\\\.\\DISPLAY2", 2560, 1440, 2560, 0, CDS_NORESET, 60}, commitAnswering(0)},
       "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@60 at (2560,0)\n3: off\n"},
      {"an asked rate it does not",
       none,
       {{"\\\\.\\DISPLAY2", 2560, 1440, 2560, 0, CDS_NORESET, 75, DISP_CHANGE_BADMODE}},
       ""},
      {"a new size without a rate takes the first rate of that size",
       none,
       {{"\\\\.\\DISPLAY2", 1920, 1080, 2560, 0}, commitAnswering(0)},
       "1: s0 2560x1600@60 at (0,0)\n2: s1 1920x1080@60 at (2560,0)\n3: off\n"},
      {"a surface placed apart stays",
       none,
       {{"\\\\.\\DISPLAY2", 2560, 1440, 2560, 200}, commitAnswering(0)},
       "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,200)\n3: off\n"},
      {"a surface at the primary's place moves right of the rightmost",
       none,
       {{"\\\\.\\DISPLAY2", 2560, 1440, 0, 100}, commitAnswering(0)},
       "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,100)\n3: off\n"},
      {"a new primary shifts the desktop to keep it at the origin",
       none,
       {{"\\\\.\\DISPLAY2", 2560, 1440, 2560, 0, CDS_NORESET | CDS_SET_PRIMARY},
        commitAnswering(0)},
       "1: s0 2560x1600@60 at (-2560,0)\n2: s1 2560x1440@144 at (0,0)\n3: off\n"},
      {"the primary moved shifts everything back",
       none,
       {{"\\\\.\\DISPLAY1", 2560, 1600, -100, 0},
        {"\\\\.\\DISPLAY2", 2560, 1440, 2460, 0},
        commitAnswering(0)},
       ""},
      {"the primary off: the lowest active source is the primary",
       none,
       {{"\\\\.\\DISPLAY1", 0, 0, 0, 0}, commitAnswering(0)},
       "1: off\n2: s1 2560x1440@144 at (0,0)\n3: off\n"},
      {"nothing left on",
       none,
       {{"\\\\.\\DISPLAY1", 0, 0, 0, 0},
        {"\\\\.\\DISPLAY2", 0, 0, 0, 0},
        commitAnswering(DISP_CHANGE_FAILED)},
       ""},
      {"a change without CDS_NORESET is made at once",
       none,
       {{"\\\\.\\DISPLAY2", 0, 0, 0, 0, 0}},
       "1: s0 2560x1600@60 at (0,0)\n2: off\n3: off\n"},
      {"a target that refuses",
       [](json& f) { f["targets"][1]["refuse"] = DISP_CHANGE_NOTUPDATED; },
       {{"\\\\.\\DISPLAY2", 0, 0, 0, 0, CDS_NORESET, 0, DISP_CHANGE_NOTUPDATED},
        {"\\\\.\\DISPLAY1", 2560, 1600, 0, 0},
        commitAnswering(0)},
       ""},
      {"a target whose driver ignores the commit",
       [](json& f) { f["targets"][1]["ignore"] = true; },
       {{"\\\\.\\DISPLAY2", 1920, 1080, 2560, 0},
        {"\\\\.\\DISPLAY3", 1920, 1080, 4480, 0},
        commitAnswering(0)},
       ""},
      {"no such output",
       none,
       {{"\\\\.\\DISPLAY9", 1920, 1080, 0, 0, CDS_NORESET, 0, DISP_CHANGE_BADPARAM}},
       ""},
  };
  // Each case gets its own displays and desk copy, so staged changes never carry into the next
  // case.
  for (const GdiCase& c : cases) {
    SimulatedDisplays displays;
    json file = desk();
    c.edit(file);
    load(displays, file);
    // Taken before any call so that "" cases can be checked against the untouched arrangement.
    const std::string before = arrangement(displays);
    for (const Change& call : c.calls) {
      LONG result = 0;
      if (call.device) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        // Position, width and height are always marked as given, so a zero size asks for the
        // source to go off.
        mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
        // The rate is marked only when the case names one. Otherwise the first rate of the asked
        // size is used, as the "without a rate" case expects.
        if (call.hz) mode.dmFields |= DM_DISPLAYFREQUENCY;
        mode.dmPelsWidth = call.width;
        mode.dmPelsHeight = call.height;
        mode.dmDisplayFrequency = call.hz;
        mode.dmPosition = {call.x, call.y};
        result = displays.ChangeDisplaySettingsExW(toWide(call.device)->c_str(), &mode, call.flags);
      } else {
        result = displays.ChangeDisplaySettingsExW(nullptr, nullptr, 0);
      }
      EXPECT_EQ(result, call.result) << c.name << ": " << (call.device ? call.device : "commit");
    }
    // Checked after the last call, including any commit, so a change that was refused or ignored
    // must leave nothing behind.
    EXPECT_EQ(arrangement(displays), std::string(c.after).empty() ? before : c.after) << c.name;
  }
}

// --- The display-configuration queries -------------------------------------

struct Config {
  // Filled to the counts `GetDisplayConfigBufferSizes` reports, then handed to QueryDisplayConfig.
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  // FORCE_UINT32 is not a real topology, so a query that never writes the topology leaves this
  // recognisable value.
  DISPLAYCONFIG_TOPOLOGY_ID topology = DISPLAYCONFIG_TOPOLOGY_FORCE_UINT32;
  // The result of the first call that failed, or of QueryDisplayConfig.
  LONG result = 0;
};

// The usual two-step call: ask the sizes, allocate, then query with the counts as in/out values.
// If the sizes call fails, `c` comes back with empty vectors and that result.
Config query(SimulatedDisplays& d, UINT32 flags) {
  Config c;
  UINT32 pathCount = 0, modeCount = 0;
  c.result = d.GetDisplayConfigBufferSizes(flags, &pathCount, &modeCount);
  if (c.result != ERROR_SUCCESS) return c;
  c.paths.resize(pathCount);
  c.modes.resize(modeCount);
  c.result = d.QueryDisplayConfig(flags, &pathCount, c.paths.data(), &modeCount, c.modes.data(),
                                  flags == QDC_DATABASE_CURRENT ? &c.topology : nullptr);
  return c;
}

// Target 4 is added unplugged and the source count is set to 3, so the queries must leave out an
// unplugged target while including the off but connected TV.
TEST(TopologyConfigTest, ActivePathsCarryTheirModesAndAllPathsAddTheOffTargets) {
  SimulatedDisplays displays;
  json file = desk();
  file["targets"].push_back({{"id", 4}, {"connected", false}});
  file["sources"] = 3;
  load(displays, file);

  const Config active = query(displays, QDC_ONLY_ACTIVE_PATHS);
  ASSERT_EQ(active.result, ERROR_SUCCESS);
  ASSERT_EQ(active.paths.size(), 2u);
  // Two active paths, each with one source mode and one target mode, give 4 modes.
  ASSERT_EQ(active.modes.size(), 4u);
  // Active paths come first in target order, so index 1 is the desk monitor.
  const DISPLAYCONFIG_PATH_INFO& deskPath = active.paths[1];
  EXPECT_EQ(deskPath.sourceInfo.id, 1u);
  EXPECT_EQ(deskPath.targetInfo.id, 2u);
  EXPECT_EQ(deskPath.flags, DISPLAYCONFIG_PATH_ACTIVE);
  EXPECT_EQ(deskPath.targetInfo.refreshRate.Numerator, 144u);
  EXPECT_EQ(deskPath.targetInfo.refreshRate.Denominator, 1u);
  EXPECT_EQ(deskPath.targetInfo.outputTechnology,
            DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL);
  const DISPLAYCONFIG_MODE_INFO& source = active.modes[deskPath.sourceInfo.modeInfoIdx];
  EXPECT_EQ(source.infoType, DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE);
  EXPECT_EQ(source.id, 1u);
  EXPECT_EQ(source.sourceMode.position.x, 2560);
  EXPECT_EQ(source.sourceMode.width, 2560u);
  EXPECT_EQ(source.sourceMode.pixelFormat, DISPLAYCONFIG_PIXELFORMAT_32BPP);
  const DISPLAYCONFIG_MODE_INFO& target = active.modes[deskPath.targetInfo.modeInfoIdx];
  EXPECT_EQ(target.infoType, DISPLAYCONFIG_MODE_INFO_TYPE_TARGET);
  EXPECT_EQ(target.id, 2u);
  const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal = target.targetMode.targetVideoSignalInfo;
  EXPECT_EQ(signal.activeSize.cx, 2560u);
  // The test expects hSyncFreq to equal total height times rate, 1485 x 144, and pixelRate to
  // equal total width times total height times rate, 2720 x 1485 x 144.
  EXPECT_EQ(signal.totalSize.cx, 2720u);
  EXPECT_EQ(signal.totalSize.cy, 1485u);
  EXPECT_EQ(signal.vSyncFreq.Numerator, 144u);
  EXPECT_EQ(signal.hSyncFreq.Numerator, 1485u * 144u);
  EXPECT_EQ(signal.pixelRate, 2720ull * 1485ull * 144ull);
  EXPECT_EQ(signal.videoStandard, 255u);
  EXPECT_EQ(signal.scanLineOrdering, DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE);

  // After the active paths, each connected target has an inactive path to
  // every other source, by target and source: the TV, off, to all three;
  // target 4 is unplugged.
  const Config all = query(displays, QDC_ALL_PATHS);
  // 2 active paths plus 7 inactive ones: 2 each for the panel and the monitor, and 3 for the off
  // TV. Unplugged target 4 adds none.
  ASSERT_EQ(all.paths.size(), 9u);
  // Inactive paths carry no modes, so the mode count stays at the active paths' 4.
  EXPECT_EQ(all.modes.size(), 4u);
  const std::vector<std::pair<UINT32, UINT32>> inactive = {{1, 1}, {1, 2}, {2, 0}, {2, 2},
                                                           {3, 0}, {3, 1}, {3, 2}};
  for (std::size_t i = 0; i < inactive.size(); ++i) {
    const DISPLAYCONFIG_PATH_INFO& p = all.paths[2 + i];
    EXPECT_EQ(p.targetInfo.id, inactive[i].first) << i;
    EXPECT_EQ(p.sourceInfo.id, inactive[i].second) << i;
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.sourceInfo.modeInfoIdx, DISPLAYCONFIG_PATH_MODE_IDX_INVALID);
    EXPECT_EQ(p.targetInfo.modeInfoIdx, DISPLAYCONFIG_PATH_MODE_IDX_INVALID);
    EXPECT_EQ(p.targetInfo.rotation, DISPLAYCONFIG_ROTATION_IDENTITY);
    EXPECT_EQ(p.targetInfo.scaling, DISPLAYCONFIG_SCALING_PREFERRED);
    EXPECT_EQ(p.targetInfo.refreshRate.Numerator, 0u);
    EXPECT_EQ(p.targetInfo.refreshRate.Denominator, 0u);
    EXPECT_EQ(p.targetInfo.scanLineOrdering, DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED);
    EXPECT_EQ(p.targetInfo.targetAvailable, 1);
  }

  // Room for one path while two are active must give ERROR_INSUFFICIENT_BUFFER.
  UINT32 pathCount = 1, modeCount = 4;
  std::vector<DISPLAYCONFIG_PATH_INFO> small(1);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(4);
  EXPECT_EQ(displays.QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, small.data(), &modeCount,
                                        modes.data(), nullptr),
            ERROR_INSUFFICIENT_BUFFER);
  // QDC_VIRTUAL_MODE_AWARE is refused as a parameter, not ignored.
  EXPECT_EQ(query(displays, QDC_ONLY_ACTIVE_PATHS | QDC_VIRTUAL_MODE_AWARE).result,
            ERROR_INVALID_PARAMETER);
}

// Each case edits the desk and expects the topology that QDC_DATABASE_CURRENT reports for the
// resulting arrangement.
TEST(TopologyConfigTest, TheDatabaseQueryNamesTheTopology) {
  const struct {
    const char* name;
    std::function<void(json&)> edit;
    DISPLAYCONFIG_TOPOLOGY_ID topology;
  } cases[] = {
      {"panel and monitor side by side", [](json&) {}, DISPLAYCONFIG_TOPOLOGY_EXTEND},
      {"the panel alone", [](json& f) { f["targets"][1]["path"] = nullptr; },
       DISPLAYCONFIG_TOPOLOGY_INTERNAL},
      {"panel and monitor mirrored",
       [](json& f) {
         // The panel is resized to the monitor's 1920x1080 so both can share source 0 as one
         // surface.
         f["targets"][0]["path"].update({{"width", 1920}, {"height", 1080}});
         f["targets"][1]["path"] = {{"source", 0}, {"width", 1920}, {"height", 1080}};
         f["targets"][1]["lastSource"] = 0;
       },
       DISPLAYCONFIG_TOPOLOGY_CLONE},
      {"the monitor alone, the panel off",
       [](json& f) {
         f["targets"][0]["path"] = nullptr;
         // With the panel off, the monitor moves to x 0 so a surface stays at the origin and the
         // file is accepted.
         f["targets"][1]["path"]["x"] = 0;
       },
       DISPLAYCONFIG_TOPOLOGY_EXTERNAL},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    json file = desk();
    c.edit(file);
    load(displays, file);
    const Config answer = query(displays, QDC_DATABASE_CURRENT);
    EXPECT_EQ(answer.result, ERROR_SUCCESS) << c.name;
    EXPECT_EQ(answer.topology, c.topology) << c.name;
  }
}

// The desk monitor is given connector 2 and an unplugged target 4 is added. Each info type is then
// asked for by header type and id.
TEST(TopologyConfigTest, DeviceInformationNamesSourcesAndTargets) {
  SimulatedDisplays displays;
  json file = desk();
  file["targets"][1]["connector"] = 2;
  file["targets"].push_back({{"id", 4}, {"connected", false}});
  load(displays, file);

  DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
  // The header members are type, size, adapter LUID and id. Here the id is source 2, which GDI
  // names DISPLAY3.
  source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof source, kAdapter, 2};
  ASSERT_EQ(displays.DisplayConfigGetDeviceInfo(&source.header), ERROR_SUCCESS);
  EXPECT_EQ(text(source.viewGdiDeviceName), "\\\\.\\DISPLAY3");

  DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
  name.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof name, kAdapter, 2};
  ASSERT_EQ(displays.DisplayConfigGetDeviceInfo(&name.header), ERROR_SUCCESS);
  EXPECT_EQ(name.flags.friendlyNameFromEdid, 1u);
  EXPECT_EQ(name.flags.edidIdsValid, 1u);
  // "DEL" (4, 5 and 12 in five bits each) as EDID bytes 8-9, read little-endian.
  EXPECT_EQ(name.edidManufactureId, 0xAC10);
  EXPECT_EQ(name.edidProductCodeId, 0x41A8);
  EXPECT_EQ(name.connectorInstance, 2u);
  EXPECT_EQ(name.outputTechnology, DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL);
  EXPECT_EQ(text(name.monitorFriendlyDeviceName), "Desk Monitor");
  EXPECT_EQ(text(name.monitorDevicePath),
            "\\\\?\\DISPLAY#DEL41A8#5&1f2e3d40&0&UID4354#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
  // The same record is reused with another id. The panel gets no friendly name from EDID, and the
  // name field is expected empty.
  name.header.id = 1;
  ASSERT_EQ(displays.DisplayConfigGetDeviceInfo(&name.header), ERROR_SUCCESS);
  EXPECT_EQ(name.flags.friendlyNameFromEdid, 0u) << "the panel has no name of its own";
  EXPECT_EQ(text(name.monitorFriendlyDeviceName), "");

  DISPLAYCONFIG_TARGET_PREFERRED_MODE preferred{};
  // The preferred mode is asked of target 3, the TV, which is off but still connected.
  preferred.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE, sizeof preferred,
                      kAdapter, 3};
  ASSERT_EQ(displays.DisplayConfigGetDeviceInfo(&preferred.header), ERROR_SUCCESS)
      << "the TV is off but connected";
  EXPECT_EQ(preferred.width, 3840u);
  EXPECT_EQ(preferred.targetMode.targetVideoSignalInfo.totalSize.cy, 2205u);
  EXPECT_EQ(preferred.targetMode.targetVideoSignalInfo.vSyncFreq.Numerator, 60u);

  // Target 4 is unplugged and target 9 does not exist. Both give ERROR_GEN_FAILURE.
  for (UINT32 id : {4u, 9u}) {
    name.header.id = id;
    EXPECT_EQ(displays.DisplayConfigGetDeviceInfo(&name.header), ERROR_GEN_FAILURE) << id;
  }
  name.header.id = 2;
  // The adapter-name request is not answered at all.
  name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME;
  EXPECT_EQ(displays.DisplayConfigGetDeviceInfo(&name.header), ERROR_NOT_SUPPORTED);
}

// --- SetDisplayConfig ------------------------------------------------------

constexpr UINT32 kApplySupplied = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG;

// Passes the vectors' sizes and storage as they stand, so an edited Config is handed over exactly
// as edited.
LONG set(SimulatedDisplays& d, Config& c, UINT32 flags) {
  return d.SetDisplayConfig(static_cast<UINT32>(c.paths.size()), c.paths.data(),
                            static_cast<UINT32>(c.modes.size()), c.modes.data(), flags);
}

// The desk's active configuration with the TV added on source 2 at (5120,0)
// at 1920x1080, as a program would supply it: paths [panel, desk, TV], modes
// [panel source, panel target, desk source, desk target, TV source, TV target].
Config withTv(SimulatedDisplays& d) {
  // The desk's path at index 1 is copied so the TV path starts with the flags and members of an
  // active path.
  Config c = query(d, QDC_ONLY_ACTIVE_PATHS);
  DISPLAYCONFIG_PATH_INFO tv = c.paths[1];
  tv.sourceInfo.id = 2;
  // 4 and 5 are the two modes appended at the end of this function.
  tv.sourceInfo.modeInfoIdx = 4;
  tv.targetInfo.id = 3;
  tv.targetInfo.modeInfoIdx = 5;
  // Copied from the desk monitor's source and target modes (indexes 2 and 3) so the adapter id and
  // the other members match an accepted mode.
  DISPLAYCONFIG_MODE_INFO source = c.modes[2];
  source.id = 2;
  source.sourceMode.position = {5120, 0};
  source.sourceMode.width = 1920;
  source.sourceMode.height = 1080;
  DISPLAYCONFIG_MODE_INFO target = c.modes[3];
  target.id = 3;
  // A 1920x1080 signal at a whole 60 Hz, built the way the simulation expects.
  target.targetMode.targetVideoSignalInfo = signalOf(1920, 1080, TopologyRate::whole(60));
  c.paths.push_back(tv);
  c.modes.push_back(source);
  c.modes.push_back(target);
  return c;
}

TEST(TopologySetConfigTest, ASuppliedConfigurationIsMadeOrRefusedWithItsCode) {
  // For cases that supply the TV configuration unchanged.
  const auto none = [](Config&) {};
  const struct {
    const char* name;
    // Edits the desk file before loading, for cases where the TV itself refuses, ignores or is
    // unplugged.
    std::function<void(json&)> file;
    // Edits the supplied configuration after `withTv` builds it.
    std::function<void(Config&)> edit;
    UINT32 flags;
    LONG result;
  } cases[] = {
      {"the TV added", [](json&) {}, none, kApplySupplied | SDC_SAVE_TO_DATABASE, ERROR_SUCCESS},
      {"validate and apply", [](json&) {}, none, kApplySupplied | SDC_VALIDATE,
       ERROR_INVALID_PARAMETER},
      {"neither supplied nor a topology", [](json&) {}, none, SDC_APPLY, ERROR_INVALID_PARAMETER},
      {"an unknown flag", [](json&) {}, none, kApplySupplied | SDC_NO_OPTIMIZATION,
       ERROR_INVALID_PARAMETER},
      {"a source that does not exist", [](json&) {},
       [](Config& c) { c.paths[2].sourceInfo.id = 3; }, kApplySupplied, ERROR_INVALID_PARAMETER},
      {"a target that does not exist", [](json&) {},
       [](Config& c) { c.paths[2].targetInfo.id = 9; }, kApplySupplied, ERROR_INVALID_PARAMETER},
      {"a target in two active paths", [](json&) {},
       [](Config& c) { c.paths[2].targetInfo.id = 2; }, kApplySupplied, ERROR_INVALID_PARAMETER},
      {"another adapter", [](json&) {},
       [](Config& c) {
         // Only the TV's target mode names another adapter.
         c.modes[5].adapterId = {2, 0};
       },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"rotation 5", [](json&) {},
       [](Config& c) { c.paths[2].targetInfo.rotation = static_cast<DISPLAYCONFIG_ROTATION>(5); },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"no source mode", [](json&) {},
       [](Config& c) { c.paths[2].sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID; },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"another source's mode", [](json&) {},
       [](Config& c) { c.paths[2].sourceInfo.modeInfoIdx = 2; }, kApplySupplied,
       ERROR_INVALID_PARAMETER},
      {"another target's mode", [](json&) {},
       [](Config& c) { c.paths[2].targetInfo.modeInfoIdx = 3; }, kApplySupplied,
       ERROR_INVALID_PARAMETER},
      {"a made-up signal", [](json&) {},
       [](Config& c) { c.modes[5].targetMode.targetVideoSignalInfo.pixelRate += 1; },
       kApplySupplied, ERROR_BAD_CONFIGURATION},
      {"a made-up signal, changes allowed", [](json&) {},
       [](Config& c) { c.modes[5].targetMode.targetVideoSignalInfo.pixelRate += 1; },
       kApplySupplied | SDC_ALLOW_CHANGES, ERROR_SUCCESS},
      {"no target mode, no rate, unspecified scan lines", [](json&) {},
       [](Config& c) {
         // Without a target mode, the zero rate with unspecified scan lines is accepted. The two
         // cases after show that a rate and the scan-line ordering must be given together.
         c.paths[2].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[2].targetInfo.refreshRate = {0, 0};
         c.paths[2].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
       },
       kApplySupplied, ERROR_SUCCESS},
      {"no target mode, no rate, progressive scan lines", [](json&) {},
       [](Config& c) {
         c.paths[2].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[2].targetInfo.refreshRate = {0, 0};
         c.paths[2].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
       },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"no target mode, a rate, unspecified scan lines", [](json&) {},
       [](Config& c) {
         c.paths[2].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[2].targetInfo.refreshRate = {60, 1};
         c.paths[2].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED;
       },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"no target mode, a rate the size has", [](json&) {},
       [](Config& c) {
         c.paths[2].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         // 120/2 is 60 Hz, a rate the 1920x1080 size has, so the fraction need not be reduced.
         c.paths[2].targetInfo.refreshRate = {120, 2};
         c.paths[2].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
       },
       kApplySupplied, ERROR_SUCCESS},
      {"no target mode, a rate the size lacks", [](json&) {},
       [](Config& c) {
         // 50 Hz is not among the TV's rates at that size, so the call fails with
         // ERROR_BAD_CONFIGURATION unless SDC_ALLOW_CHANGES is also given.
         c.paths[2].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[2].targetInfo.refreshRate = {50, 1};
         c.paths[2].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
       },
       kApplySupplied, ERROR_BAD_CONFIGURATION},
      {"no target mode, a rate the size lacks, changes allowed", [](json&) {},
       [](Config& c) {
         c.paths[2].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
         c.paths[2].targetInfo.refreshRate = {50, 1};
         c.paths[2].targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
       },
       kApplySupplied | SDC_ALLOW_CHANGES, ERROR_SUCCESS},
      {"no active path", [](json&) {},
       [](Config& c) {
         // Every path marked inactive leaves nothing to turn on.
         for (auto& p : c.paths) p.flags = 0;
       },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"overlapping surfaces", [](json&) {},
       [](Config& c) { c.modes[4].sourceMode.position.x = 5000; }, kApplySupplied,
       ERROR_INVALID_PARAMETER},
      {"nothing at the origin", [](json&) {},
       [](Config& c) {
         // All three source modes move down to y 10, so no surface starts at (0,0).
         for (std::size_t i : {0u, 2u, 4u}) c.modes[i].sourceMode.position.y = 10;
       },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"a mode the TV lacks", [](json&) {},
       [](Config& c) {
         // Source and target agree on 1920x1200, but the TV does not offer that size.
         c.modes[4].sourceMode.width = 1920;
         c.modes[4].sourceMode.height = 1200;
         c.modes[5].targetMode.targetVideoSignalInfo =
             signalOf(1920, 1200, TopologyRate::whole(60));
       },
       kApplySupplied, ERROR_INVALID_PARAMETER},
      {"a source mode of another size than the target mode", [](json&) {},
       [](Config& c) { c.modes[4].sourceMode.width = 3840; }, kApplySupplied,
       ERROR_INVALID_PARAMETER},
      {"the TV unplugged", [](json& f) { f["targets"][2]["connected"] = false; }, none,
       kApplySupplied, ERROR_GEN_FAILURE},
      {"the TV refuses", [](json& f) { f["targets"][2]["refuseConfig"] = 1610; }, none,
       kApplySupplied, 1610},
      {"the TV refuses a validation too", [](json& f) { f["targets"][2]["refuseConfig"] = 1610; },
       none, SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG, 1610},
      {"the TV ignores it", [](json& f) { f["targets"][2]["ignore"] = true; }, none, kApplySupplied,
       ERROR_SUCCESS},
      {"validated only", [](json&) {}, none, SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG,
       ERROR_SUCCESS},
  };
  // The arrangement expected when the supplied configuration is applied.
  const std::string tvAdded =
      "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,0)\n"
      "3: s2 1920x1080@60 at (5120,0)\n";
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    json file = desk();
    c.file(file);
    load(displays, file);
    // Taken before the call, for cases that must change nothing.
    const std::string before = arrangement(displays);
    Config config = withTv(displays);
    c.edit(config);
    EXPECT_EQ(set(displays, config, c.flags), c.result) << c.name;
    // The arrangement changes only on success with SDC_APPLY and a TV that does not ignore the
    // change. Reading `ignore` with get<bool>() relies on the desk file always carrying that
    // member.
    const bool made = c.result == ERROR_SUCCESS && (c.flags & SDC_APPLY) &&
                      !file["targets"][2]["ignore"].get<bool>();
    EXPECT_EQ(arrangement(displays), made ? tvAdded : before) << c.name;
  }
}

// Each topology is first only validated, which must change nothing, then applied. After applying,
// the primary flag must sit on exactly the output whose surface is at (0,0).
TEST(TopologySetConfigTest, EachTopologyFromTheDesk) {
  const struct {
    UINT32 flags;
    const char* after;
  } cases[] = {
      {SDC_TOPOLOGY_INTERNAL, "1: s0 2560x1600@60 at (0,0)\n2: off\n3: off\n"},
      {SDC_TOPOLOGY_EXTERNAL,
       "1: off\n2: s1 2560x1440@144 at (0,0)\n3: s2 3840x2160@60 at (2560,0)\n"},
      {SDC_TOPOLOGY_EXTEND,
       "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,0)\n"
       "3: s2 3840x2160@60 at (5120,0)\n"},
      {SDC_USE_DATABASE_CURRENT,
       "1: s0 2560x1600@60 at (0,0)\n2: s1 2560x1440@144 at (2560,0)\n"
       "3: s2 3840x2160@60 at (5120,0)\n"},
      {SDC_TOPOLOGY_CLONE,
       "1: s0 1920x1080@60 at (0,0)\n2: s0 1920x1080@60 at (0,0)\n3: s0 1920x1080@60 at (0,0)\n"},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    load(displays, desk());
    const std::string before = arrangement(displays);
    EXPECT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_VALIDATE | c.flags),
              ERROR_SUCCESS);
    EXPECT_EQ(arrangement(displays), before) << "validated only: " << c.flags;
    EXPECT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | c.flags),
              ERROR_SUCCESS);
    // Clone falls back to 1920x1080 at 60 for all three targets. External turns the panel off and
    // places the monitor at the origin, with the TV to its right at x 2560.
    EXPECT_EQ(arrangement(displays), c.after) << c.flags;
    // The source at the origin is the primary, and only it.
    for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"}) {
      DEVMODEW mode;
      const bool atOrigin = settings(displays, name, ENUM_CURRENT_SETTINGS, &mode) &&
                            mode.dmPosition.x == 0 && mode.dmPosition.y == 0;
      BOOL found = 0;
      // `name[11]` is the digit after "\\.\DISPLAY" in the C string: for DISPLAY2, '2' - '1' gives
      // output index 1.
      const DWORD index = static_cast<DWORD>(name[11] - '1');
      const bool primary =
          device(displays, nullptr, index, &found).StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE;
      EXPECT_EQ(primary, atOrigin) << name << " after " << c.flags;
    }
  }
}

// Each topology is refused with the arrangement left as it was when no target can take part.
TEST(TopologySetConfigTest, TopologiesWithNothingToTurnOnAreRefused) {
  const struct {
    const char* name;
    std::function<void(json&)> edit;
    UINT32 flags;
    LONG result;
  } cases[] = {
      {"internal without a built-in target", [](json& f) { f["targets"][0]["technology"] = 5; },
       SDC_TOPOLOGY_INTERNAL, ERROR_GEN_FAILURE},
      {"external with only the panel connected",
       [](json& f) {
         f["targets"][1]["path"] = nullptr;
         f["targets"][1]["connected"] = false;
         f["targets"][2]["connected"] = false;
       },
       SDC_TOPOLOGY_EXTERNAL, ERROR_GEN_FAILURE},
      {"clone with no size in common",
       [](json& f) {
         // The TV now shares no size with the panel and monitor, so there is no common clone size.
         f["targets"][2]["modes"] = {"3840x2160@60", "1280x720@60"};
       },
       SDC_TOPOLOGY_CLONE, ERROR_GEN_FAILURE},
      {"a topology with a configuration", [](json&) {}, SDC_TOPOLOGY_EXTEND | SDC_SAVE_TO_DATABASE,
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SimulatedDisplays displays;
    json file = desk();
    c.edit(file);
    load(displays, file);
    const std::string before = arrangement(displays);
    EXPECT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | c.flags), c.result)
        << c.name;
    EXPECT_EQ(arrangement(displays), before) << c.name;
  }
}

// A "stub" interface returns 0 for any flags and changes nothing. A "missing" one returns
// ERROR_NOT_SUPPORTED from the configuration calls while GDI still answers.
TEST(TopologySetConfigTest, AStubAnswersEverythingAndAMissingInterfaceNothing) {
  SimulatedDisplays stub;
  json file = desk();
  file["setDisplayConfig"] = "stub";
  load(stub, file);
  EXPECT_EQ(stub.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_INTERNAL), 0);
  // 0xFFFF sets undefined flags, yet the stub still answers 0.
  EXPECT_EQ(stub.SetDisplayConfig(0, nullptr, 0, nullptr, 0xFFFF), 0);
  EXPECT_EQ(arrangement(stub), kDeskArrangement);
  EXPECT_EQ(query(stub, QDC_ONLY_ACTIVE_PATHS).paths.size(), 2u) << "the queries still answer";

  SimulatedDisplays missing;
  file["setDisplayConfig"] = "missing";
  load(missing, file);
  EXPECT_EQ(missing.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_EXTEND),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(query(missing, QDC_ONLY_ACTIVE_PATHS).result, ERROR_NOT_SUPPORTED);
  DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
  source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof source, kAdapter, 0};
  EXPECT_EQ(missing.DisplayConfigGetDeviceInfo(&source.header), ERROR_NOT_SUPPORTED);
  BOOL found = 0;
  EXPECT_EQ(device(missing, nullptr, 0, &found).StateFlags,
            DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE)
      << "GDI still answers";
  EXPECT_EQ(arrangement(missing), kDeskArrangement);
}

// --- A state replaced by another process -----------------------------------

class ReplaceableDisplays : public SimulatedDisplays {
 public:
  // The state handed to the next configuration call. `std::exchange` empties it so each
  // replacement is taken once.
  std::optional<SimulatedState> next;
  // Counts `committed` calls, which this test uses as the count of writes.
  int writes = 0;

 protected:
  std::optional<SimulatedState> replacedState() override {
    return std::exchange(next, std::nullopt);
  }
  void committed(const SimulatedState&) override { ++writes; }
};

// A change is staged, then the state is replaced with one where the desk monitor is unplugged. The
// query must see the new state and drop the staged change, so the commit writes nothing.
TEST(TopologyReplacedTest, TheConfigurationCallsReadAReplacedStateAndDropPendingChanges) {
  ReplaceableDisplays displays;
  load(displays, desk());
  DEVMODEW off{};
  off.dmSize = sizeof off;
  off.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
  ASSERT_EQ(
      displays.ChangeDisplaySettingsExW(toWide("\\\\.\\DISPLAY2")->c_str(), &off, CDS_NORESET), 0);
  // The desk monitor is unplugged meanwhile.
  json unplugged = desk();
  unplugged["targets"][1]["path"] = nullptr;
  unplugged["targets"][1]["connected"] = false;
  SimulatedState replaced;
  // Read through the same text reader as a file written by another process.
  ASSERT_TRUE(stateFromJson(unplugged.dump(), &replaced).ok());
  displays.next = replaced;
  // Only the panel's path is left in the replaced state.
  EXPECT_EQ(query(displays, QDC_ONLY_ACTIVE_PATHS).paths.size(), 1u);
  EXPECT_EQ(displays.ChangeDisplaySettingsExW(nullptr, nullptr, 0), 0);
  EXPECT_EQ(displays.writes, 0) << "the pending change went with the old state";

  // Replaced by a file in the outputs form: the GDI view answers it.
  ASSERT_TRUE(stateFromJson(R"({"outputs": [{"deviceName": "\\\\.\\DISPLAY7", "stateFlags": 5}]})",
                            &replaced)
                  .ok());
  // A replacement in the outputs form has no topology, so SetDisplayConfig returns
  // ERROR_NOT_SUPPORTED. GDI then answers from the outputs the file lists.
  displays.next = replaced;
  EXPECT_EQ(displays.SetDisplayConfig(0, nullptr, 0, nullptr, SDC_APPLY | SDC_TOPOLOGY_EXTEND),
            ERROR_NOT_SUPPORTED);
  BOOL found = 0;
  EXPECT_EQ(text(device(displays, nullptr, 0, &found).DeviceName), "\\\\.\\DISPLAY7");
}

}  // namespace
}  // namespace tessaview
