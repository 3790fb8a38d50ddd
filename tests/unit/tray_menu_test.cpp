/*
 * Tests trayMenu, which turns a presets document, the ID of the space detected here now and
 * whether a keep question is open into a list of TrayMenuItem values. The helpers build a small
 * document, and lines() flattens each item to one string so that whole menus compare as tables.
 * The cases cover which space gets listed (here now, else selected, else first), which preset is
 * checked, keep answers placed first, the line for a space with no presets, and the open and quit
 * items at the end.
 */
#include "src/service/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaview {
namespace {

DisplayPreset preset(const std::string& id, const std::string& name) {
  DisplayPreset p;
  p.ID = id;
  p.Name = name;
  return p;
}

MachineFolder space(const std::string& id, const std::string& name,
                    std::vector<DisplayPreset> presets) {
  MachineFolder f;
  f.ID = id;
  f.Name = name;
  f.Presets = std::move(presets);
  return f;
}

// Home with two presets, Office with one and Empty with none; Office selected.
PresetsRoot document(const std::string& lastApplied) {
  PresetsRoot root;
  root.SelectedFolderID = "office";
  root.LastAppliedPresetID = lastApplied;
  root.Folders = std::vector<MachineFolder>{
      space("home", "Home", {preset("tv", "TV & sofa"), preset("desk", "Desk")}),
      space("office", "Office", {preset("dock", "Docked")}),
      space("empty", "Empty", {}),
  };
  return root;
}

// One line per item: its action, label, preset and flags, so a table shows
// the whole menu.
std::vector<std::string> lines(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> out;
  for (const TrayMenuItem& item : menu) {
    std::string line;
    // A kNone item is a separator when its label is empty and a heading otherwise, so the table
    // tells them apart by label alone.
    switch (item.action) {
      case TrayAction::kNone:
        line = item.label.empty() ? "---" : "title " + item.label;
        break;
      case TrayAction::kApply:
        line = "apply " + item.label + " (" + item.presetID + ")";
        break;
      case TrayAction::kKeep:
        line = "keep " + item.label;
        break;
      case TrayAction::kRevert:
        line = "revert " + item.label;
        break;
      case TrayAction::kOpenPage:
        line = "open " + item.label;
        break;
      case TrayAction::kQuit:
        line = "quit " + item.label;
        break;
    }
    // Flags are added in a fixed order, checked before disabled, so a disabled heading reads
    // "title Home [disabled]".
    if (item.checked) line += " [checked]";
    if (!item.enabled) line += " [disabled]";
    out.push_back(line);
  }
  return out;
}

TEST(TrayMenuTest, ListsThePresetsOfTheSpaceHereNowElseTheSelectedOne) {
  const std::vector<std::string> tail = {"---", "open Open Tessaview", "quit Quit"};
  const struct {
    const char* name;
    PresetsRoot root;
    std::string hereNow;
    bool question;
    // The expected items before the shared tail; "No presets" is shorthand that the loop below
    // expands.
    std::vector<std::string> items;  // before `tail`
  } cases[] = {
      {"here now wins over the selected space, last applied checked",
       document("desk"),
       "home",
       false,
       {"title Home [disabled]", "apply TV & sofa (tv)", "apply Desk (desk) [checked]"}},
      {"no space here: the selected one; a preset of another space checks nothing",
       document("desk"),
       "",
       false,
       {"title Office [disabled]", "apply Docked (dock)"}},
      {"a space here now that the document no longer has counts as none",
       document("dock"),
       "gone",
       false,
       {"title Office [disabled]", "apply Docked (dock) [checked]"}},
      {"an open keep question puts its answers first",
       document(""),
       "office",
       true,
       {"keep Keep this arrangement", "revert Revert now", "---", "title Office [disabled]",
        "apply Docked (dock)"}},
      {"a space without presets says so",
       document(""),
       "empty",
       false,
       {"title Empty [disabled]", "No presets"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = c.items;
    for (std::string& line : expected) {
      // Expands the shorthand to the disabled heading it stands for, which keeps the case table
      // short.
      if (line == "No presets") line = "title No presets [disabled]";
    }
    // Every case here has at least one space, so each expected menu ends with the separator and
    // the open and quit items.
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(lines(trayMenu(c.root, c.hereNow, c.question)), expected) << c.name;
  }
}

TEST(TrayMenuTest, FallsBackToTheFirstSpaceAndNeverChecksWithoutARecord) {
  PresetsRoot root = document("");
  // The selected ID matches no space and nothing is here now, so the menu should fall back to the
  // first space, Home.
  root.SelectedFolderID = "nowhere";
  // An empty record must not check a preset whose ID is empty too.
  (*root.Folders)[0].Presets->push_back(preset("", "Unnamed"));
  EXPECT_EQ(lines(trayMenu(root, "", false)),
            (std::vector<std::string>{"title Home [disabled]", "apply TV & sofa (tv)",
                                      "apply Desk (desk)", "apply Unnamed ()", "---",
                                      "open Open Tessaview", "quit Quit"}));

  // A default document has no spaces, so only open and quit are expected, with no heading and no
  // separator before them.
  PresetsRoot none;
  EXPECT_EQ(lines(trayMenu(none, "", false)),
            (std::vector<std::string>{"open Open Tessaview", "quit Quit"}));
}

}  // namespace
}  // namespace tessaview
