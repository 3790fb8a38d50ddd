/*
 * Checks the text that formatListing prints for a presets document. Each space gets a "Space: name
 * (description)" line. Each of its presets then gets a numbered "[n] name (id)" line and an
 * indented subtitle line. The cases cover the starter seed, numbering that restarts in each space,
 * spaces whose presets are null or empty, texts holding odd bytes, and a document with no spaces.
 */
#include "src/main/list_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaview {
namespace {

using namespace std::string_literals;

DisplayPreset preset(std::string id, std::string name, std::string subtitle) {
  DisplayPreset p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Subtitle = std::move(subtitle);
  // The command is the same for every preset, since the listing never prints it.
  p.Command = "@win:extend";
  return p;
}

TEST(ListModeTest, ListsTheStarterDocument) {
  // The expected text spells out the starter document's names, descriptions, IDs and subtitles, so
  // any change to that seed must change this text as well.
  EXPECT_EQ(formatListing(defaultVelmoSeed()),
            "Space: Velmo Home (Velmo Home \xc2\xb7 Desk Monitor + Samsung TV (via KVM Switch) + "
            "PC / Laptop Display)\n"
            "  [1] All Displays Extended \xc2\xb7 Desk Monitor + PC + TV (KVM) "
            "(velmo-extend-all-3)\n"
            "      Uses Desk Monitor as Main with PC screen and KVM Samsung TV as separate "
            "extended desktops\n"
            "  [2] Mirror Desk Monitor + TV (KVM) (velmo-mirror-desk-tv)\n"
            "      Desk Monitor and Samsung TV (via KVM) show the exact same 1080p screen\n"
            "  [3] Desk Monitor + PC Only \xc2\xb7 Mute TV (KVM) (velmo-desk-only-tv-off)\n"
            "      Keeps Desk Monitor and PC screen active; turns off KVM TV output\n"
            "  [4] Samsung TV (KVM) Only \xc2\xb7 Big Screen Watch Mode (velmo-tv-main)\n"
            "      Routes picture exclusively to Samsung TV via KVM\n");
}

// Numbering restarts in every space; a space without presets (null or empty)
// is its "Space:" line alone; texts are printed as stored, however odd.
TEST(ListModeTest, ListsEverySpaceWithItsOwnNumbering) {
  PresetsRoot root;
  MachineFolder office;
  office.Name = "Office";
  office.Presets = std::vector<DisplayPreset>{preset("a", "A", "first"), preset("b", "B", "")};
  MachineFolder empty;
  empty.Name = "Empty";
  empty.Presets = std::vector<DisplayPreset>{};
  MachineFolder nulls;
  nulls.Name = "Null";
  nulls.Description = "no presets";
  MachineFolder odd;
  odd.Name = "%s \"q\" <&>";
  // The explicit length keeps the NUL byte, where the string would end at it if built from the
  // literal alone.
  odd.Description = std::string("nul\0inside", 10);
  odd.Presets = std::vector<DisplayPreset>{
      preset(std::string("i\0d", 3), "line\nbreak", "\xff raw"), preset("", "", "")};
  root.Folders = std::vector<MachineFolder>{office, empty, nulls, odd};

  // The s suffix keeps the embedded NUL bytes in the expected std::string. B's empty subtitle
  // still gets its line, six spaces and nothing after them.
  EXPECT_EQ(formatListing(root),
            "Space: Office ()\n"
            "  [1] A (a)\n"
            "      first\n"
            "  [2] B (b)\n"
            "      \n"
            "Space: Empty ()\n"
            "Space: Null (no presets)\n"
            "Space: %s \"q\" <&> (nul\0inside)\n"
            "  [1] line\nbreak (i\0d)\n"
            "      \xff raw\n"
            "  [2]  ()\n"
            "      \n"s);
}

// A default root has no spaces, and the listing is then the empty string, without even a newline.
TEST(ListModeTest, ListsNothingForNoSpaces) { EXPECT_EQ(formatListing(PresetsRoot{}), ""); }

}  // namespace
}  // namespace tessaview
