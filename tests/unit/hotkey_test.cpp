// Hotkey texts read into RegisterHotKey's modifiers and key codes, and the
// hotkeys that presets share.
#include "src/store/hotkey.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tessaview {
namespace {

// Names are read without regard to case, spaces around "+" or modifier order, and hotkeyText
// writes the modifiers back in the one order Ctrl, Alt, Shift, Win, with one name per key: "alt +
// ctrl + 1" comes back as "Ctrl+Alt+1" and "return" as "Enter".
TEST(HotkeyTest, ReadsModifiersAndKeysInAnyCaseAndOrder) {
  const struct {
    const char* text;
    std::uint32_t modifiers;
    std::uint32_t key;
    const char* written;
  } cases[] = {
      {"Ctrl+Alt+1", kModControl | kModAlt, 0x31, "Ctrl+Alt+1"},
      {"alt + ctrl + 1", kModControl | kModAlt, 0x31, "Ctrl+Alt+1"},
      {"Control+Shift+a", kModControl | kModShift, 0x41, "Ctrl+Shift+A"},
      {"Win+Z", kModWin, 0x5A, "Win+Z"},
      {"Windows+Shift+Alt+Ctrl+0", kModControl | kModAlt | kModShift | kModWin, 0x30,
       "Ctrl+Alt+Shift+Win+0"},
      {"F1", 0, 0x70, "F1"},
      {"f24", 0, 0x87, "F24"},
      {"Shift+F12", kModShift, 0x7B, "Shift+F12"},
      {"Ctrl+Num0", kModControl, 0x60, "Ctrl+Num0"},
      {"Ctrl+num9", kModControl, 0x69, "Ctrl+Num9"},
      {"Alt+Space", kModAlt, 0x20, "Alt+Space"},
      {"Alt+return", kModAlt, 0x0D, "Alt+Enter"},
      {"Ctrl+Escape", kModControl, 0x1B, "Ctrl+Esc"},
      {"Ctrl+Del", kModControl, 0x2E, "Ctrl+Delete"},
      {"Ctrl+PageDown", kModControl, 0x22, "Ctrl+PageDown"},
      {"Ctrl+Alt+Left", kModControl | kModAlt, 0x25, "Ctrl+Alt+Left"},
      {"Ctrl+Down", kModControl, 0x28, "Ctrl+Down"},
  };
  for (const auto& c : cases) {
    Hotkey hotkey;
    const Status status = parseHotkey(c.text, &hotkey);
    // The status is asserted before the fields are compared, and its message is printed for the
    // text that failed.
    ASSERT_TRUE(status.ok()) << c.text << ": " << status.message();
    EXPECT_EQ(hotkey.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey.virtualKey, c.key) << c.text;
    EXPECT_EQ(hotkeyText(hotkey), c.written) << c.text;
  }
}

// Each text fails for one reason, and the reason is reported in the message with the text quoted.
// "F1" alone is accepted above, while "A", "1" and "Space" alone are refused here, so in these
// cases only function keys may stand without a modifier. "Ctrl+1+" is reported as an empty part
// rather than as more after its key.
TEST(HotkeyTest, RefusesTextsThatAreNoHotkey) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "the hotkey is empty"},
      {"  ", "the hotkey is empty"},
      {"Ctrl+Alt", "\"Ctrl+Alt\" names no key"},
      {"Ctrl++1", "\"Ctrl++1\" has an empty part"},
      {"Ctrl+1+", "\"Ctrl+1+\" has an empty part"},
      {"Ctrl+Ctrl+1", "\"Ctrl+Ctrl+1\" names a modifier twice"},
      {"Ctrl+Control+1", "\"Ctrl+Control+1\" names a modifier twice"},
      {"Ctrl+1+Alt", "\"Ctrl+1+Alt\" has more after its key"},
      {"Ctrl+A+B", "\"Ctrl+A+B\" has more after its key"},
      {"Ctrl+Foo", "\"Ctrl+Foo\" names no key or modifier called \"Foo\""},
      {"Ctrl+F0", "\"Ctrl+F0\" names no key or modifier called \"F0\""},
      {"Ctrl+F25", "\"Ctrl+F25\" names no key or modifier called \"F25\""},
      {"Ctrl+F01", "\"Ctrl+F01\" names no key or modifier called \"F01\""},
      {"Ctrl+Num10", "\"Ctrl+Num10\" names no key or modifier called \"Num10\""},
      {"Ctrl+é", "\"Ctrl+é\" names no key or modifier called \"é\""},
      {"A", "\"A\" needs Ctrl, Alt, Shift or Win with its key"},
      {"1", "\"1\" needs Ctrl, Alt, Shift or Win with its key"},
      {"Space", "\"Space\" needs Ctrl, Alt, Shift or Win with its key"},
  };
  for (const auto& c : cases) {
    // The hotkey starts as Alt+A, and the last check shows that a refused text leaves the output
    // hotkey as it was.
    Hotkey hotkey{kModAlt, 0x41};
    const Status status = parseHotkey(c.text, &hotkey);
    EXPECT_FALSE(status.ok()) << c.text;
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(hotkey, (Hotkey{kModAlt, 0x41})) << c.text << " changed the hotkey";
  }
}

// The table that the page's reading of hotkeys is tested with as well: each
// text's written form, or why it is refused.
TEST(HotkeyTest, ReadsTheTableThePageIsTestedWith) {
  // The function keys run from F1 to F24 without a leading zero, and the keypad keys from Num0 to
  // Num9, which is why "F0", "F25", "F01" and "Num10" are refused above.
  const nlohmann::json table = nlohmann::json::parse(
      testing::readFile(TESSAVIEW_SOURCE_DIR "/tests/unit/hotkey_cases.json"));
  ASSERT_FALSE(table["cases"].empty());
  for (const nlohmann::json& c : table["cases"]) {
    const std::string text = c["text"];
    Hotkey hotkey;
    const Status status = parseHotkey(text, &hotkey);
    // A case with "written" must parse and write back that form; a case without it must fail with
    // its "problem" text as the message.
    if (c.contains("written")) {
      ASSERT_TRUE(status.ok()) << text << ": " << status.message();
      EXPECT_EQ(hotkeyText(hotkey), c["written"]) << text;
    } else {
      EXPECT_EQ(status.message(), c["problem"]) << text;
    }
  }
}

DisplayPreset withHotkey(const std::string& id, const std::string& hotkey) {
  DisplayPreset preset;
  preset.ID = id;
  preset.Hotkey = hotkey;
  return preset;
}

// d5 and d6 share the text "not a key", but it cannot be read, and the empty hotkeys of d3 and t3
// are skipped, so only two groups remain. "alt+ctrl+1" joins "Ctrl+Alt+1" once read. Each group
// lists its presets in document order, desk's before tv's.
TEST(HotkeyTest, FindsHotkeysThatPresetsOfAnySpacesShare) {
  PresetsRoot root;
  MachineFolder desk;
  desk.ID = "desk";
  desk.Presets =
      std::vector<DisplayPreset>{withHotkey("d1", "Ctrl+Alt+1"), withHotkey("d2", "Ctrl+Alt+2"),
                                 withHotkey("d3", ""),           withHotkey("d4", "F9"),
                                 withHotkey("d5", "not a key"),  withHotkey("d6", "not a key")};
  // Presets is never set here, and the search must step over such a space.
  MachineFolder empty;  // a null preset list
  empty.ID = "empty";
  MachineFolder tv;
  tv.ID = "tv";
  tv.Presets = std::vector<DisplayPreset>{withHotkey("t1", "F9"), withHotkey("t2", "alt+ctrl+1"),
                                          withHotkey("t3", ""), withHotkey("t4", "Ctrl+Alt+3")};
  root.Folders = std::vector<MachineFolder>{desk, empty, tv};

  const std::vector<SharedHotkey> shared = findSharedHotkeys(root);
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].text, "Ctrl+Alt+1");
  EXPECT_EQ(shared[0].presets, (std::vector<PresetRef>{{"desk", "d1"}, {"tv", "t2"}}));
  EXPECT_EQ(shared[1].text, "F9");
  EXPECT_EQ(shared[1].presets, (std::vector<PresetRef>{{"desk", "d4"}, {"tv", "t1"}}));

  // Within one space too; none when every hotkey is its preset's own.
  tv.Presets = std::vector<DisplayPreset>{withHotkey("a", "Win+A"), withHotkey("b", "Win+a")};
  // tv was copied into root before its presets changed, so the new list is checked in a root of
  // its own; "Win+A" and "Win+a" read to the same hotkey within one space.
  EXPECT_EQ(findSharedHotkeys(PresetsRoot{3, "", "", std::vector<MachineFolder>{tv}})[0].presets,
            (std::vector<PresetRef>{{"tv", "a"}, {"tv", "b"}}));
  // desk alone holds Ctrl+Alt+1, Ctrl+Alt+2 and F9 once each, and its two unreadable texts are not
  // counted, so nothing is shared.
  EXPECT_TRUE(findSharedHotkeys(PresetsRoot{3, "", "", std::vector<MachineFolder>{desk}}).empty());
}

}  // namespace
}  // namespace tessaview
