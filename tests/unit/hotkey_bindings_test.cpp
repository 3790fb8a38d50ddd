/*
 * Runs hotkeyBindings and findHotkeyIssues over one small two-space document. Its presets cover a
 * hotkey shared in two spellings, an unreadable hotkey, a free hotkey and a preset with none.
 * Bindings are checked for readable hotkeys only, each bound to its first preset. Issues are
 * flattened into strings and checked against two sets of hotkeys that other programs hold.
 */
#include "src/service/hotkey_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaview {
namespace {

DisplayPreset preset(const std::string& id, const std::string& name, const std::string& hotkey) {
  DisplayPreset p;
  p.ID = id;
  p.Name = name;
  p.Hotkey = hotkey;
  return p;
}

// Desk and TV share Ctrl+Alt+1 in two forms across two spaces; Movie's
// hotkey cannot be read; Dock's is free; Plain has none.
PresetsRoot document() {
  // Presets are listed in the order the expected bindings and issues depend on: home before
  // office, and Desk before TV.
  MachineFolder home;
  home.ID = "home";
  home.Presets = std::vector<DisplayPreset>{preset("desk", "Desk", "Ctrl+Alt+1"),
                                            preset("movie", "Movie", "Ctrl+Q+X"),
                                            preset("plain", "Plain", "")};
  MachineFolder office;
  office.ID = "office";
  office.Presets = std::vector<DisplayPreset>{preset("tv", "TV", "alt + ctrl + 1"),
                                              preset("dock", "Dock", "Win+F9")};
  PresetsRoot root;
  root.Folders = std::vector<MachineFolder>{home, office};
  return root;
}

TEST(HotkeyBindingsTest, BindsEachReadableHotkeyOnceToItsFirstPreset) {
  const std::vector<HotkeyBinding> bindings = hotkeyBindings(document());
  // Two bindings, not four: TV's "alt + ctrl + 1" reads to the same hotkey as Desk's and is not
  // bound again, Movie's text cannot be read, and Plain has no hotkey.
  ASSERT_EQ(bindings.size(), 2u);
  // The binding holds the written form, which both spellings of the shared hotkey come to.
  EXPECT_EQ(bindings[0].text, "Ctrl+Alt+1");
  EXPECT_EQ(bindings[0].preset, (PresetRef{"home", "desk"}));
  EXPECT_EQ(bindings[1].text, "Win+F9");
  EXPECT_EQ(bindings[1].preset, (PresetRef{"office", "dock"}));
}

TEST(HotkeyBindingsTest, ReportsUnreadableSharedAndTakenHotkeysInDocumentOrder) {
  const struct {
    const char* name;
    std::set<std::string> taken;
    // The hotkey part of each line is the stored text, as "alt + ctrl + 1" shows, while the
    // message names the hotkey in its written form.
    std::vector<std::string> issues;  // "<space>/<preset> <hotkey>: <message>"
  } cases[] = {
      {"nothing taken",
       {},
       {"home/desk Ctrl+Alt+1: Ctrl+Alt+1 is also the hotkey of TV",
        "home/movie Ctrl+Q+X: \"Ctrl+Q+X\" has more after its key",
        "office/tv alt + ctrl + 1: Ctrl+Alt+1 is also the hotkey of Desk"}},
      {"another program holds Win+F9; a shared hotkey is told as shared",
       {"Win+F9", "Ctrl+Alt+1"},
       {"home/desk Ctrl+Alt+1: Ctrl+Alt+1 is also the hotkey of TV",
        "home/movie Ctrl+Q+X: \"Ctrl+Q+X\" has more after its key",
        "office/tv alt + ctrl + 1: Ctrl+Alt+1 is also the hotkey of Desk",
        "office/dock Win+F9: Win+F9 is taken by another program"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // Each case reads a fresh document, so only the taken set differs between them; Ctrl+Alt+1 is
    // in the second taken set yet still yields only the two shared messages, and Plain yields no
    // line in either case.
    for (const HotkeyIssue& issue : findHotkeyIssues(document(), c.taken)) {
      got.push_back(issue.spaceID + "/" + issue.presetID + " " + issue.hotkey + ": " +
                    issue.message);
    }
    EXPECT_EQ(got, c.issues) << c.name;
  }
}

}  // namespace
}  // namespace tessaview
