/*
 * Tests for the presets store and its JSON layer: the starter document written byte for byte,
 * round trips in indented and compact layout, JsonWriter formatting and text escaping, and
 * decoding rules. Those rules are case-insensitive keys, later duplicates winning, null versus
 * absent versus empty lists, integer-only versions, type mismatches that fail without touching the
 * target, whole-text versus first-value reading, replacement of bad UTF-8 and lone surrogates, a
 * nesting limit and a limit on long stretches without values. The request decoders and the
 * pending-revert record follow the same reader. The helpers encodeCompact, decodeOrFail and
 * stringJson wrap the public calls so each test reads as input against expected text.
 */
#include "src/store/presets_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaview {
namespace {

// The presets file of a first start, byte for byte.
const char kStarterFile[] = R"json({
  "version": 3,
  "selectedFolderID": "velmo-home",
  "folders": [
    {
      "id": "velmo-home",
      "name": "Velmo Home",
      "description": "Velmo Home · Desk Monitor + Samsung TV (via KVM Switch) + PC / Laptop Display",
      "signatureUUIDs": [],
      "displayAliases": {
        "VELMO-DESK-MONITOR": "Desk Monitor",
        "VELMO-KVM-TV": "Samsung TV (KVM)",
        "VELMO-PC-SCREEN": "PC / Laptop"
      },
      "monitors": [
        {
          "id": "VELMO-DESK-MONITOR",
          "label": "Desk Monitor",
          "note": "Velmo Desk",
          "icon": "display",
          "ignoredInSpace": false
        },
        {
          "id": "VELMO-KVM-TV",
          "label": "Samsung TV (KVM)",
          "note": "Room TV via KVM",
          "icon": "tv.fill",
          "ignoredInSpace": false
        },
        {
          "id": "VELMO-PC-SCREEN",
          "label": "PC / Laptop",
          "note": "Nearby on Desk",
          "icon": "laptopcomputer",
          "ignoredInSpace": false
        }
      ],
      "presets": [
        {
          "id": "velmo-extend-all-3",
          "name": "All Displays Extended · Desk Monitor + PC + TV (KVM)",
          "subtitle": "Uses Desk Monitor as Main with PC screen and KVM Samsung TV as separate extended desktops",
          "icon": "rectangle.split.3x1.fill",
          "command": "displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" \"id:VELMO-PC-SCREEN res:1920x1080 origin:(-1920,0)\" \"id:VELMO-KVM-TV res:1920x1080 origin:(1920,0)\""
        },
        {
          "id": "velmo-mirror-desk-tv",
          "name": "Mirror Desk Monitor + TV (KVM)",
          "subtitle": "Desk Monitor and Samsung TV (via KVM) show the exact same 1080p screen",
          "icon": "rectangle.on.rectangle.circle.fill",
          "command": "displayplacer \"id:VELMO-DESK-MONITOR+VELMO-KVM-TV+VELMO-PC-SCREEN res:1920x1080 origin:(0,0)\""
        },
        {
          "id": "velmo-desk-only-tv-off",
          "name": "Desk Monitor + PC Only · Mute TV (KVM)",
          "subtitle": "Keeps Desk Monitor and PC screen active; turns off KVM TV output",
          "icon": "eye.slash.fill",
          "command": "displayplacer \"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)\" \"id:VELMO-PC-SCREEN res:1920x1080 origin:(1920,0)\" \"id:VELMO-KVM-TV enabled:false\""
        },
        {
          "id": "velmo-tv-main",
          "name": "Samsung TV (KVM) Only · Big Screen Watch Mode",
          "subtitle": "Routes picture exclusively to Samsung TV via KVM",
          "icon": "tv.and.mediabox",
          "command": "@win:external"
        }
      ]
    }
  ]
})json";

// Writes the root through a compact-layout writer and hands back the text it built; the indented
// file form comes from encodePresetsFile instead.
std::string encodeCompact(const PresetsRoot& root) {
  JsonWriter writer(JsonLayout::kCompact);
  writePresetsRoot(writer, root);
  return writer.take();
}

// A failed decode is recorded as a test failure, with the message and the whole input, but the
// root is still returned so the calling test keeps running.
PresetsRoot decodeOrFail(const std::string& text) {
  PresetsRoot root;
  const Status status = decodePresetsRoot(text, JsonInput::kWholeText, &root);
  EXPECT_TRUE(status.ok()) << status.message() << "\n" << text;
  return root;
}

// appendJsonString adds the quoted, escaped form to the end of out; starting empty makes the
// result just that literal.
std::string stringJson(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

// A document that uses every member, null and empty lists side by side.
PresetsRoot mixedDocument() {
  PresetsRoot root;
  // A negative version shows the version is read and written as a signed integer.
  root.Version = -42;
  root.SelectedFolderID = "b";
  // Angle brackets here must come back intact after being escaped on write.
  root.LastAppliedPresetID = "p<1>";
  MachineFolder a;
  a.ID = "a";
  a.Name = "Tom & Jerry \"quoted\"";
  // Mixes escaped control characters, the escaped U+2028 separator, raw non-ASCII and a four-byte
  // character in one text.
  a.Description = "line\nbreak\ttab \u2028 é 😀";
  // An empty string inside a list must survive as an entry, not be dropped.
  a.SignatureUUIDs = std::vector<std::string>{"u1", ""};
  // std::map keeps keys in byte order, so "A" comes before "Z" and the two-byte "é" comes last
  // whatever the insertion order; an empty value must also be kept.
  a.DisplayAliases = std::map<std::string, std::string>{{"Z", "last"}, {"A", ""}, {"é", "e"}};
  // The second monitor is default-constructed and must round trip as a record of empty fields.
  a.Monitors = std::vector<MonitorRecord>{{"M1", "Label", "", "tv.fill", true}, {}};
  // The second preset gives five fields, leaving its hotkey unset so it is written without one.
  a.Presets = std::vector<DisplayPreset>{{"p1", "Name", "Sub", "icon", "@win:extend", "Ctrl+Alt+1"},
                                         {"p2", "", "", "", ""}};
  a.AutoApply = "p1";
  MachineFolder b;  // every list null
  b.ID = "b";
  MachineFolder c;  // every list empty
  c.ID = "c";
  // emplace makes each list present but empty, which is written as [] or {} rather than null.
  c.SignatureUUIDs.emplace();
  c.DisplayAliases.emplace();
  c.Monitors.emplace();
  c.Presets.emplace();
  root.Folders = std::vector<MachineFolder>{a, b, c};
  return root;
}

// The starter file is the indented layout: two spaces per level, a space after each colon,
// non-ASCII such as the middle dot written as is, and no newline after the closing brace.
TEST(StarterDocumentTest, IsWrittenByteForByte) {
  EXPECT_EQ(encodePresetsFile(defaultVelmoSeed()), kStarterFile);
}

// Exact lengths pin the three extended, mirror and switch-off command texts without repeating them
// here.
TEST(StarterDocumentTest, CommandsHaveTheirExactLengths) {
  const PresetsRoot seed = defaultVelmoSeed();
  const std::vector<DisplayPreset>& presets = itemsOf(itemsOf(seed.Folders)[0].Presets);
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(presets[0].Command.size(), 164u);
  EXPECT_EQ(presets[1].Command.size(), 93u);
  EXPECT_EQ(presets[2].Command.size(), 147u);
  EXPECT_EQ(presets[3].Command, "@win:external");
}

// Changing one returned seed must not leak into the next call, so the seed is not a shared object.
TEST(StarterDocumentTest, IsBuiltAfreshOnEveryCall) {
  PresetsRoot first = defaultVelmoSeed();
  (*first.Folders)[0].Name = "changed";
  EXPECT_EQ(itemsOf(defaultVelmoSeed().Folders)[0].Name, "Velmo Home");
}

TEST(PresetsJsonTest, RoundTripsInBothLayouts) {
  const PresetsRoot mixed = mixedDocument();
  EXPECT_EQ(decodeOrFail(encodePresetsFile(mixed)), mixed);
  EXPECT_EQ(decodeOrFail(encodeCompact(mixed)), mixed);
  // The literal starter file decodes to exactly the seed, so reading and writing agree in both
  // directions.
  EXPECT_EQ(decodeOrFail(kStarterFile), defaultVelmoSeed());
  // Reading and writing again gives the same bytes.
  EXPECT_EQ(encodePresetsFile(decodeOrFail(encodePresetsFile(mixed))), encodePresetsFile(mixed));
}

// Files written before presets had hotkeys and spaces an automatic preset
// keep their bytes; the members appear only when set, each after the last
// member of its record.
TEST(PresetsJsonTest, HotkeyAndAutoApplyAreWrittenOnlyWhenSet) {
  // The starter file sets no hotkey and no autoApply, so reading and writing it again reproduces
  // it unchanged.
  EXPECT_EQ(encodePresetsFile(decodeOrFail(kStarterFile)), kStarterFile);

  // Every member is written even when empty, in a fixed order: lists that are unset appear as
  // null, and a preset ends with command when it has no hotkey.
  const std::string without =
      R"({"version":3,"selectedFolderID":"","folders":[{"id":"f","name":"","description":"",)"
      R"("signatureUUIDs":null,"displayAliases":null,"monitors":null,"presets":[{"id":"p",)"
      R"("name":"","subtitle":"","icon":"","command":"@win:extend"}]}]})";
  PresetsRoot root = decodeOrFail(without);
  EXPECT_EQ(encodeCompact(root), without);
  // An empty text given for either reads as not set.
  EXPECT_EQ(encodeCompact(decodeOrFail(R"({"version":3,"selectedFolderID":"","folders":[{"id":"f",)"
                                       R"("presets":[{"id":"p","hotkey":""}],"autoApply":""}]})")),
            R"({"version":3,"selectedFolderID":"","folders":[{"id":"f","name":"","description":"",)"
            R"("signatureUUIDs":null,"displayAliases":null,"monitors":null,"presets":[{"id":"p",)"
            R"("name":"","subtitle":"","icon":"","command":""}]}]})");

  (*(*root.Folders)[0].Presets)[0].Hotkey = "Ctrl+Alt+1";
  (*root.Folders)[0].AutoApply = "p";
  const std::string with =
      R"({"version":3,"selectedFolderID":"","folders":[{"id":"f","name":"","description":"",)"
      R"("signatureUUIDs":null,"displayAliases":null,"monitors":null,"presets":[{"id":"p",)"
      R"("name":"","subtitle":"","icon":"","command":"@win:extend","hotkey":"Ctrl+Alt+1"}],)"
      R"("autoApply":"p"}]})";
  // The hotkey follows command in its preset, and autoApply follows presets in its folder.
  EXPECT_EQ(encodeCompact(root), with);
  EXPECT_EQ(decodeOrFail(with), root);
  EXPECT_EQ(encodePresetsFile(decodeOrFail(encodePresetsFile(root))), encodePresetsFile(root));
}

// Compact output has no spaces or newlines, alias keys come out in byte order (the two-byte é
// after ASCII letters), and a present-but-empty list is [] while an unset one is null.
TEST(PresetsJsonTest, CompactFormHasNoWhiteSpaceAndSortedAliases) {
  PresetsRoot root;
  root.Version = 3;
  MachineFolder f;
  f.ID = "f";
  f.DisplayAliases = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}, {"\xC3\xA9", "3"}};
  f.Monitors.emplace();
  root.Folders = std::vector<MachineFolder>{f};
  EXPECT_EQ(encodeCompact(root),
            R"({"version":3,"selectedFolderID":"","folders":[{"id":"f","name":"","description":"",)"
            R"("signatureUUIDs":null,"displayAliases":{"a":"1","b":"2","é":"3"},"monitors":[],)"
            R"("presets":null}]})");
}

// lastAppliedPresetID goes between selectedFolderID and folders, and only when set; folders is
// written as null when unset.
TEST(PresetsJsonTest, LastAppliedPresetIsWrittenOnlyWhenSet) {
  PresetsRoot root;
  root.Version = 3;
  EXPECT_EQ(encodeCompact(root), R"({"version":3,"selectedFolderID":"","folders":null})");
  root.LastAppliedPresetID = "p";
  EXPECT_EQ(encodeCompact(root),
            R"({"version":3,"selectedFolderID":"","lastAppliedPresetID":"p","folders":null})");
}

// Indented layout puts each element on its own line at two spaces per level, with commas at line
// ends, while an empty object or list stays as {} or [] on one line.
TEST(JsonWriterTest, IndentsNestedContainersAndKeepsEmptyOnesOnOneLine) {
  JsonWriter w(JsonLayout::kIndented);
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.integer(1);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.null();
  w.endArray();
  w.key("b");
  w.boolean(true);
  w.endObject();
  EXPECT_EQ(w.text(), "{\n  \"a\": [\n    1,\n    {},\n    [],\n    null\n  ],\n  \"b\": true\n}");

  JsonWriter empty(JsonLayout::kIndented);
  empty.beginArray();
  empty.endArray();
  EXPECT_EQ(empty.text(), "[]");
}

TEST(JsonWriterTest, CompactLayout) {
  JsonWriter w(JsonLayout::kCompact);
  w.beginObject();
  w.key("error");
  w.string("x<y");
  w.key("ok");
  w.boolean(false);
  w.key("n");
  w.beginArray();
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
  w.integer(-9223372036854775807 - 1);
  w.string("");
  w.endArray();
  w.endObject();
  EXPECT_EQ(w.text(), R"({"error":"x\u003cy","ok":false,"n":[-9223372036854775808,""]})");
}

TEST(JsonWriterTest, EscapesTexts) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"<a href=x>&amp;", R"("\u003ca href=x\u003e\u0026amp;")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\x7f/'", "\"\x7f/'\""},  // DEL, slash and apostrophe stay as they are
      {"Velmo \u00b7 é 😀 \u2027", "\"Velmo \u00b7 é 😀 \u2027\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},                                // cut short
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                   // a real U+FFFD stays as it is
  };
  // The expected JSON doubles as the failure label, since the raw inputs hold unprintable bytes.
  for (const auto& c : cases) EXPECT_EQ(stringJson(c.text), c.json) << c.json;
}

TEST(PresetsJsonTest, AmpersandIsEscapedAndReadBack) {
  PresetsRoot root = defaultVelmoSeed();
  (*(*root.Folders)[0].Presets)[0].Name = "Work & Play";
  const std::string file = encodePresetsFile(root);
  EXPECT_NE(file.find(R"("name": "Work \u0026 Play")"), std::string::npos);
  EXPECT_EQ(file.find('&'), std::string::npos);
  EXPECT_EQ(itemsOf(itemsOf(decodeOrFail(file).Folders)[0].Presets)[0].Name, "Work & Play");
}

// A null list and an absent one both decode as unset, while an empty list or map stays present
// with no entries.
TEST(PresetsJsonTest, NullAbsentAndEmptyListsStayApart) {
  const PresetsRoot root = decodeOrFail(R"({"version":3,"folders":[
      {"id":"null","signatureUUIDs":null,"displayAliases":null,"monitors":null,"presets":null},
      {"id":"empty","signatureUUIDs":[],"displayAliases":{},"monitors":[],"presets":[]},
      {"id":"absent"}]})");
  const std::vector<MachineFolder>& folders = itemsOf(root.Folders);
  ASSERT_EQ(folders.size(), 3u);
  // Folder 0 has explicit nulls and folder 2 omits the lists; the loop shows both read the same
  // way.
  for (const MachineFolder* f : {&folders[0], &folders[2]}) {
    EXPECT_FALSE(f->SignatureUUIDs) << f->ID;
    EXPECT_FALSE(f->DisplayAliases) << f->ID;
    EXPECT_FALSE(f->Monitors) << f->ID;
    EXPECT_FALSE(f->Presets) << f->ID;
  }
  ASSERT_TRUE(folders[1].SignatureUUIDs && folders[1].DisplayAliases && folders[1].Monitors &&
              folders[1].Presets);
  EXPECT_TRUE(folders[1].SignatureUUIDs->empty());
  EXPECT_TRUE(folders[1].DisplayAliases->empty());

  // On writing, the unset lists come out as null and the empty ones as [] and {}, so the
  // distinction survives a round trip.
  const std::string written = encodeCompact(root);
  EXPECT_NE(written.find(R"("id":"null","name":"","description":"","signatureUUIDs":null,)"
                         R"("displayAliases":null,"monitors":null,"presets":null)"),
            std::string::npos);
  EXPECT_NE(written.find(R"("id":"empty","name":"","description":"","signatureUUIDs":[],)"
                         R"("displayAliases":{},"monitors":[],"presets":[])"),
            std::string::npos);
}

// Null reads as an empty value. A null version gives 0, a null folder gives a default folder, a
// null list entry or map value gives "", and a null monitor gives a default record.
TEST(PresetsJsonTest, NullsAndMissingMembersLeaveFieldsEmpty) {
  const PresetsRoot root = decodeOrFail(
      R"({"version":null,"selectedFolderID":null,"folders":[null,
          {"id":null,"signatureUUIDs":[null,"x"],"displayAliases":{"k":null},
           "monitors":[{"ignoredInSpace":null},null]}]})");
  EXPECT_EQ(root.Version, 0);
  EXPECT_EQ(root.SelectedFolderID, "");
  const std::vector<MachineFolder>& folders = itemsOf(root.Folders);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], MachineFolder());
  EXPECT_EQ(*folders[1].SignatureUUIDs, (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(*folders[1].DisplayAliases, (std::map<std::string, std::string>{{"k", ""}}));
  EXPECT_EQ(*folders[1].Monitors, (std::vector<MonitorRecord>{{}, {}}));
}

// Member names match regardless of letter case: "Version", "SELECTEDFOLDERID" and "SignatureUuids"
// all find their fields, and the long s "ſ" is taken as a case form of "s".
TEST(PresetsJsonTest, KeysMatchRegardlessOfLetterCase) {
  const PresetsRoot root = decodeOrFail(
      R"({"Version":7,"SELECTEDFOLDERID":"x","LastAppliedPresetId":"p","FOLDERS":[{"ID":"a",
          "DisplayAliases":{"Keep":"Case"},"Monitors":[{"IgnoredInSpace":true,"LABEL":"l"}],
          "Presets":[{"ſubtitle":"long s","COMMAND":"c"}],"SignatureUuids":["u"]}]})");
  EXPECT_EQ(root.Version, 7);
  EXPECT_EQ(root.SelectedFolderID, "x");
  EXPECT_EQ(root.LastAppliedPresetID, "p");
  const MachineFolder& f = itemsOf(root.Folders).at(0);
  EXPECT_EQ(f.ID, "a");
  EXPECT_EQ(f.DisplayAliases->at("Keep"), "Case");  // map keys are data, kept as written
  EXPECT_TRUE(f.Monitors->at(0).IgnoredInSpace);
  EXPECT_EQ(f.Monitors->at(0).Label, "l");
  EXPECT_EQ(f.Presets->at(0).Subtitle, "long s");
  EXPECT_EQ(f.Presets->at(0).Command, "c");
  EXPECT_EQ(*f.SignatureUUIDs, std::vector<std::string>{"u"});
  // A dotless i is no letter-case form of "i".
  EXPECT_EQ(itemsOf(decodeOrFail(R"({"folders":[{"ıd":"x"}]})").Folders)[0].ID, "");
  // Written back in the defined case.
  EXPECT_EQ(encodeCompact(root).rfind(R"({"version":7,"selectedFolderID":"x",)", 0), 0u);
}

// Unknown members are skipped whatever they hold: the "version":9 inside "more" and the near-miss
// "versions" leave the version at 3, and "theme" and "shortcut" vanish on writing.
TEST(PresetsJsonTest, UnknownMembersAreDropped) {
  const PresetsRoot root = decodeOrFail(
      R"({"extra":{"folders":[1,{"a":[[]]}]},"version":3,"more":[{"version":9},null,"x"],
          "folders":[{"id":"a","theme":"dark","presets":[{"id":"p","shortcut":{"ctrl":true}}]}],
          "versions":5})");
  EXPECT_EQ(root.Version, 3);
  EXPECT_EQ(encodeCompact(root),
            R"({"version":3,"selectedFolderID":"","folders":[{"id":"a","name":"","description":"",)"
            R"("signatureUUIDs":null,"displayAliases":null,"monitors":null,"presets":[{"id":"p",)"
            R"("name":"","subtitle":"","icon":"","command":""}]}]})");
}

// The later of two duplicates wins, and it replaces rather than merges: "VERSION":2 beats
// "version":1, the second folders list replaces the first whole, and the second displayAliases map
// leaves only k=4.
TEST(PresetsJsonTest, LaterDuplicateMembersWin) {
  const PresetsRoot root = decodeOrFail(
      R"({"version":1,"VERSION":2,"folders":[{"id":"x"}],"folders":[{"id":"a",
          "displayAliases":{"k":"1","k":"2","j":"3","j":null},"displayAliases":{"k":"4"},
          "name":"n","name":null}]})");
  EXPECT_EQ(root.Version, 2);
  const std::vector<MachineFolder>& folders = itemsOf(root.Folders);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].ID, "a");
  EXPECT_EQ(*folders[0].DisplayAliases, (std::map<std::string, std::string>{{"k", "4"}}));
  EXPECT_EQ(folders[0].Name, "n");  // a null leaves a text as it is

  // Inside one map the later key wins as well, but a null value there stores "" for j, whereas a
  // null for a text field keeps the earlier "n".
  const PresetsRoot inner = decodeOrFail(R"({"folders":[{"displayAliases":{"k":"1","k":"2",
      "j":"3","j":null}}]})");
  EXPECT_EQ(*itemsOf(inner.Folders)[0].DisplayAliases,
            (std::map<std::string, std::string>{{"j", ""}, {"k", "2"}}));
}

// Version accepts any value in the int64 range, and "-0" reads as 0.
TEST(PresetsJsonTest, VersionTakesEverySixtyFourBitInteger) {
  const struct {
    const char* json;
    std::int64_t version;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeOrFail(std::string(R"({"version":)") + c.json + "}").Version, c.version)
        << c.json;
  }
}

// Any member of the wrong type fails the decode. That includes 1.0 and 1e3, which are integral but
// not written as integers, and values just outside int64. A top level that is not an object also
// fails.
TEST(PresetsJsonTest, TypeMismatchesMakeTheDocumentUndecodable) {
  const char* cases[] = {
      R"({"version":"7"})",
      R"({"version":1.0})",
      R"({"version":1e3})",
      R"({"version":true})",
      R"({"version":9223372036854775808})",
      R"({"version":-9223372036854775809})",
      R"({"version":[]})",
      R"({"selectedFolderID":5})",
      R"({"lastAppliedPresetID":false})",
      R"({"folders":"x"})",
      R"({"folders":{}})",
      R"({"folders":1})",
      R"({"folders":["x"]})",
      R"({"folders":[[]]})",
      R"({"folders":[{"id":1}]})",
      R"({"folders":[{"signatureUUIDs":[1]}]})",
      R"({"folders":[{"signatureUUIDs":"u"}]})",
      R"({"folders":[{"displayAliases":[]}]})",
      R"({"folders":[{"displayAliases":{"k":1}}]})",
      R"({"folders":[{"displayAliases":{"k":{}}}]})",
      R"({"folders":[{"monitors":{}}]})",
      R"({"folders":[{"monitors":[{"ignoredInSpace":"true"}]}]})",
      R"({"folders":[{"monitors":[{"ignoredInSpace":0}]}]})",
      R"({"folders":[{"presets":[{"command":["x"]}]}]})",
      R"({"folders":[{"presets":[1]}]})",
      R"([])",
      R"("x")",
      R"(3)",
      R"(true)",
  };
  // Each attempt starts from the full mixed document, so the equality check below shows a failed
  // decode leaves every field as it was.
  const PresetsRoot before = mixedDocument();
  for (const char* json : cases) {
    PresetsRoot root = before;
    const Status status = decodePresetsRoot(json, JsonInput::kWholeText, &root);
    EXPECT_FALSE(status.ok()) << json;
    EXPECT_FALSE(status.message().empty()) << json;
    EXPECT_EQ(root, before) << json;
  }
}

// The failure message names the member and both the expected and the found type; malformed input
// gets the "invalid JSON: " prefix instead.
TEST(PresetsJsonTest, FailureReasonNamesTheMember) {
  PresetsRoot root;
  Status status = decodePresetsRoot(R"({"version":"7"})", JsonInput::kWholeText, &root);
  EXPECT_EQ(status.message(), "\"version\" should be an integer, not a text");
  status = decodePresetsRoot(R"([1])", JsonInput::kWholeText, &root);
  EXPECT_EQ(status.message(), "the document should be an object, not a list");
  status = decodePresetsRoot(R"({"version":)", JsonInput::kWholeText, &root);
  EXPECT_EQ(status.message().rfind("invalid JSON: ", 0), 0u) << status.message();
  // A syntax error anywhere wins over an earlier type mismatch.
  status = decodePresetsRoot(R"({"version":"7",})", JsonInput::kWholeText, &root);
  EXPECT_EQ(status.message().rfind("invalid JSON: ", 0), 0u) << status.message();
}

// Whole-text mode accepts exactly one value, with only space, tab, CR and LF around it. A
// byte-order mark, vertical tab, no-break space, comments, trailing commas, single quotes, leading
// zeros, an unclosed object and raw control characters inside a text are all refused.
TEST(PresetsJsonTest, WholeTextMustBeExactlyOneValue) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {" \t\r\n{\"version\":3} \t\r\n", true},
      {"null", true},  // reads as an empty document, which holds no space
      {"", false},
      {" \n", false},
      {"{\"version\":3} x", false},
      {"{\"version\":3}{}", false},
      {"{\"version\":3}\n{\"version\":4}", false},
      {std::string("{\"version\":3}\0", 14), false},
      {"\xEF\xBB\xBF{\"version\":3}", false},  // a byte-order mark
      {"\v{\"version\":3}", false},            // not JSON white space
      {"\xC2\xA0{\"version\":3}", false},
      {"/* c */{\"version\":3}", false},
      {"{\"version\":3,}", false},
      {"{'version':3}", false},
      {"{\"version\":03}", false},
      {"{\"version\":3", false},
      {"{\"name\":\"a\nb\"}", false},  // a raw control character in a text
  };
  for (const auto& c : cases) {
    PresetsRoot root;
    EXPECT_EQ(decodePresetsRoot(c.text, JsonInput::kWholeText, &root).ok(), c.ok) << c.text;
  }
}

// First-value mode stops after the first complete value and ignores what follows; an incomplete
// first value, empty input or a leading byte-order mark still fail.
TEST(PresetsJsonTest, FirstValueModeIgnoresWhatFollows) {
  PresetsRoot root;
  ASSERT_TRUE(decodePresetsRoot("{\"version\":5} trailing {", JsonInput::kFirstValue, &root).ok());
  EXPECT_EQ(root.Version, 5);
  ASSERT_TRUE(
      decodePresetsRoot("\n{\"version\":6}{\"version\":7}", JsonInput::kFirstValue, &root).ok());
  EXPECT_EQ(root.Version, 6);
  EXPECT_FALSE(decodePresetsRoot("{\"version\":8", JsonInput::kFirstValue, &root).ok());
  EXPECT_FALSE(decodePresetsRoot("", JsonInput::kFirstValue, &root).ok());
  EXPECT_FALSE(decodePresetsRoot("\xEF\xBB\xBF{}", JsonInput::kFirstValue, &root).ok());
  // Still 6: the three failed calls above left the root unchanged.
  EXPECT_EQ(root.Version, 6);
}

TEST(PresetsJsonTest, InvalidUtf8AndLoneSurrogatesReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string json;  // the value of "selectedFolderID"
    std::string text;
  } cases[] = {
      {"\"a\xff"
       "b\"",
       "a" + fffd + "b"},
      {"\"\xc0\xaf\"", fffd + fffd},
      {"\"\xe2\x82\"", fffd + fffd},
      {R"("\u00e9\u0026")", "é&"},
      {R"("\ud83d\ude00")", "😀"},
      {R"("\ud800")", fffd},
      {R"("\udc00\ud800x")", fffd + fffd + "x"},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud83d\ude00")", fffd + "😀"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, not an escape
      {R"("\u0000")", std::string(1, '\0')},
  };
  // Each case is placed as the value of selectedFolderID and read back from that field.
  for (const auto& c : cases) {
    EXPECT_EQ(decodeOrFail("{\"selectedFolderID\":" + c.json + "}").SelectedFolderID, c.text)
        << c.json;
  }
  // A key with a bad byte matches no field.
  EXPECT_EQ(decodeOrFail("{\"vers\xffion\":4}").Version, 0);
}

// Nesting counts every open object and list, the document itself included:
// 10,000 levels are read, the next one is refused as soon as it opens.
TEST(PresetsJsonTest, NestingIsReadToTenThousandLevelsAndRefusedBeyond) {
  // n opening brackets then n closing ones, so lists(n) is n levels deep.
  const auto lists = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  std::string objects;
  // 9999 nested objects; inside the outer {"x": ...} wrapper that makes 10,000 levels, the most
  // allowed.
  for (int i = 0; i < 9999; ++i) objects += "{\"a\":";
  objects += "1" + std::string(9999, '}');
  EXPECT_EQ(decodeOrFail("{\"x\":" + lists(9999) + ",\"version\":4}").Version, 4);
  EXPECT_EQ(decodeOrFail("{\"x\":" + objects + ",\"version\":4}").Version, 4);

  const std::string tooDeep[] = {
      "{\"x\":" + lists(10000) + ",\"version\":4}",
      "{\"x\":{\"b\":" + objects + "}}",
      lists(10001),
      std::string(1 << 20, '['),  // never closed: refused before the end is looked for
      "{\"folders\":[{\"monitors\":[{\"id\":" + lists(9997) + "}]}]}",
  };
  // Every too-deep text fails with the same message in both input modes.
  for (const std::string& text : tooDeep) {
    for (JsonInput input : {JsonInput::kWholeText, JsonInput::kFirstValue}) {
      PresetsRoot root;
      root.Version = 9;
      const Status status = decodePresetsRoot(text, input, &root);
      EXPECT_EQ(status.message(), "the document is nested too deeply") << text.substr(0, 40);
      // The version set before the call shows a refused document writes nothing into the root.
      EXPECT_EQ(root.Version, 9);
    }
  }
  ApplyRequest request;
  request.presetId = "kept";
  // The apply request reader has the same limit: the object plus 10,000 lists is one level too
  // many, and presetId keeps its prior value.
  EXPECT_EQ(decodeApplyRequest("{\"command\":" + lists(10000) + "}", &request).message(),
            "the document is nested too deeply");
  EXPECT_EQ(request.presetId, "kept");
}

// Requests are objects read in one pass; anything else, or a member of the
// wrong type, is refused and changes nothing. Members the body does not name
// keep the values they had.
TEST(ApplyRequestTest, ReadsTheFirstValueWhenItIsAnObject) {
  // Every case starts with presetId "kept", so a refused body can be seen to leave the request as
  // it was.
  const struct {
    std::string body;
    bool ok;
    std::string presetId;
    std::string command;
    std::optional<std::int64_t> revertAfter;
  } cases[] = {
      {R"({"presetId":"p","command":"@win:extend"})", true, "p", "@win:extend", {}},
      {R"({"PRESETID":"p","Command":"c","extra":[1]} trailing)", true, "p", "c", {}},
      {R"({"command":"c","revertAfter":15})", true, "kept", "c", 15},
      {R"({"command":"c","revertAfter":null})", false, "kept", "", {}},
      {R"({"command":"c","revertAfter":99999999999})", true, "kept", "c", 99999999999},
      {R"({"command":"c","revertAfter":1e309})", false, "kept", "", {}},
      {R"({"command":"c","revertAfter":5.5})", false, "kept", "", {}},
      {R"({"command":"c","revertAfter":"10"})", false, "kept", "", {}},
      {R"({"command":"c","revertAfter":18446744073709551615})", false, "kept", "", {}},
      {"null", false, "kept", "", {}},
      {R"(["p","c"])", false, "kept", "", {}},
      {R"("text")", false, "kept", "", {}},
      {R"({"presetId":5,"command":"c"})", false, "kept", "", {}},
      {R"({"presetId":"p","command":{"x":1}})", false, "kept", "", {}},
      {R"({"presetId":"p","command":"c")", false, "kept", "", {}},  // cut short: not JSON
      {"", false, "kept", "", {}},
      {"garbage", false, "kept", "", {}},
      {"[1,2", false, "kept", "", {}},
      {std::string("{\"command\":\"a\0b\"}", 16), false, "kept", "", {}},
      {std::string("{\"command\":\"c\"}\0{", 17), true, "kept", "c", {}},
  };
  // Keys match in any case and trailing text is ignored. revertAfter must be a JSON integer that
  // fits int64, so 99999999999 is taken while null, 5.5, 1e309, "10" and 2^64-1 are refused.
  for (const auto& c : cases) {
    ApplyRequest request;
    request.presetId = "kept";
    EXPECT_EQ(decodeApplyRequest(c.body, &request).ok(), c.ok) << c.body;
    EXPECT_EQ(request.presetId, c.presetId) << c.body;
    EXPECT_EQ(request.command, c.command) << c.body;
    EXPECT_EQ(request.revertAfter, c.revertAfter) << c.body;
  }
}

// A long stretch without a text or a number (a flat list of empty lists) is
// refused before it is parsed, which would cost twice its length; a long
// list of values is read.
TEST(ApplyRequestTest, LongStretchesWithoutValuesAreRefused) {
  // A little over a million empty lists, roughly three bytes each, with no text or number
  // anywhere.
  std::string flat = "[";
  for (int i = 0; i < 1000000; ++i) flat += "[],";
  flat += "[]]";
  ApplyRequest apply;
  PlanRequest plan;
  KeepRequest keep;
  PresetsRoot root;
  const std::string tooLong = "the document holds too long a stretch without a text or a number";
  // All four readers share the stretch limit and report it with the same message.
  EXPECT_EQ(decodeApplyRequest(flat, &apply).message(), tooLong);
  EXPECT_EQ(decodePlanRequest("{\"command\":" + flat + "}", &plan).message(), tooLong);
  EXPECT_EQ(decodeKeepRequest("{\"keep\":" + flat + "}", &keep).message(), tooLong);
  EXPECT_EQ(decodePresetsRoot("{\"folders\":" + flat + "}", JsonInput::kWholeText, &root).message(),
            tooLong);
  // The refused keep request leaves keep at true.
  EXPECT_TRUE(keep.keep);

  // The same length made of numbers passes, because each number ends a stretch.
  std::string numbers = "[";
  for (int i = 0; i < 1000000; ++i) numbers += "1,";
  numbers += "1]";
  EXPECT_TRUE(decodeApplyRequest("{\"command\":\"c\",\"x\":" + numbers + "}", &apply).ok());
  EXPECT_EQ(apply.command, "c");
  // What follows the first value of a request is not looked at.
  EXPECT_TRUE(decodeKeepRequest("{}" + flat, &keep).ok());
}

// The pending-revert record keeps command, last applied preset, deadline and process id through a
// round trip. Unlike the request readers it refuses a second value after the first, as the last
// case shows.
TEST(PendingRevertTest, RoundTripsAndRefusesWhatIsNotOne) {
  const PendingRevertRecord record{R"cmd(displayplacer "id:A origin:(0,0)")cmd", "desk",
                                   1797338870479, 4242};
  PendingRevertRecord read;
  ASSERT_TRUE(decodePendingRevert(encodePendingRevert(record), &read).ok());
  EXPECT_EQ(read.command, record.command);
  EXPECT_EQ(read.lastAppliedPresetID, "desk");
  EXPECT_EQ(read.deadline, 1797338870479);
  EXPECT_EQ(read.processId, 4242);
  for (const char* text : {"", "{", "[]", R"({"command":1})", R"({"command":"c"} {})"}) {
    EXPECT_FALSE(decodePendingRevert(text, &read).ok()) << text;
  }
}

}  // namespace
}  // namespace tessaview
