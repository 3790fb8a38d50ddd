#include "windows/display/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tessaview {
namespace {

using ::testing::ElementsAreArray;

TEST(SwitchCommandMode, RecognisesOnlyTheSevenWordsAsTheWholeTrimmedText) {
  const struct {
    const char* command;
    std::optional<std::string> mode;
  } cases[] = {
      {"@win:clone", "/clone"},
      {"@win:extend", "/extend"},
      {"@win:external", "/external"},
      {"@win:internal", "/internal"},
      {"@dynamic:extend_all", "/extend"},
      {"@dynamic:mirror_all", "/clone"},
      {"@dynamic:laptop_only", "/internal"},
      {"  @win:extend\r\n", "/extend"},
      {"\u00a0\u3000@win:external\u2003", "/external"},  // Unicode white space
      {"@Win:Extend", std::nullopt},
      {"@WIN:CLONE", std::nullopt},
      {"@win:extend now", std::nullopt},
      {"\"@win:extend\"", std::nullopt},
      {"@win:", std::nullopt},
      {"", std::nullopt},
      {"displayplacer \"id:A origin:(0,0)\"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(switchCommandMode(c.command), c.mode) << "command: " << c.command;
  }
}

TEST(ParseQuotedSegments, FindsTheTextsBetweenPairsOfQuotes) {
  const struct {
    std::string text;
    std::vector<std::string> segments;
  } cases[] = {
      {"", {}},
      {"no quotes at all", {}},
      {"\"\"", {""}},
      {"\"\"\"\"", {"", ""}},
      {"\"a\" \"b", {"a"}},  // no closing quote: lost
      {"\"a\"b\"", {"a"}},
      {"displayplacer \"id:A origin:(0,0)\" and \"id:B\"", {"id:A origin:(0,0)", "id:B"}},
      {"\"a\\\" \"b\"", {"a\\", "b"}},  // a backslash escapes nothing
      {"\"caf\u00e9 \u65e5\u672c \U0001F5A5\"", {"caf\u00e9 \u65e5\u672c \U0001F5A5"}},
      {"\"a\xff"
       "b\"",
       {"a\uFFFD"
        "b"}},
      {"\xff\"x\"\xfe", {"x"}},  // bad bytes outside the quotes are dropped
      // A cut-off sequence does not swallow the quote that follows it.
      {"\"\xe2\x82\"", {"\uFFFD\uFFFD"}},
      {"\"\xc0\xaf\"", {"\uFFFD\uFFFD"}},            // overlong form
      {"\"\xed\xa0\x80\"", {"\uFFFD\uFFFD\uFFFD"}},  // surrogate
  };
  for (const auto& c : cases) {
    EXPECT_THAT(parseQuotedSegments(c.text), ElementsAreArray(c.segments)) << "text: " << c.text;
  }
}

TEST(ReadSegment, ReadsMembersOriginAndSwitchedOff) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::string segment;
    std::vector<std::string> members;
    std::int64_t x;
    std::int64_t y;
    bool switchedOff;
  } cases[] = {
      {"id:VELMO-DESK-MONITOR res:1920x1080 origin:(0,0)", {"VELMO-DESK-MONITOR"}, 0, 0, false},
      {"id:A+B+C res:1920x1080 origin:(-1920,0)", {"A", "B", "C"}, -1920, 0, false},
      {"id:A++B", {"A", "", "B"}, 0, 0, false},
      {"id:+", {"", ""}, 0, 0, false},
      {"id:", {""}, 0, 0, false},
      {"res:1920x1080 origin:(5,6)", {""}, 5, 6, false},
      {"", {""}, 0, 0, false},
      {"id:A id:B", {"B"}, 0, 0, false},
      {"id:\\\\.\\DISPLAY2", {"\\\\.\\DISPLAY2"}, 0, 0, false},
      {"ID:A Origin:(5,5)", {""}, 0, 0, false},
      {"xid:A", {""}, 0, 0, false},
      {"id:A\t\n origin:(3,4)", {"A"}, 3, 4, false},
      {"id:A\u00a0origin:(3,4)\u2028", {"A"}, 3, 4, false},
      // Origins: the scan stores what it gets and stops at the first mismatch.
      {"origin:(+5,7)", {""}, 5, 7, false},
      {"origin:(-0,-7)", {""}, 0, -7, false},
      {"origin:(1920, 0)", {""}, 1920, 0, false},
      {"origin:(100,200) origin:(1920, 0)", {""}, 1920, 200, false},
      {"origin:(12abc,5)", {""}, 12, 0, false},
      {"origin:(7,8) origin:(12abc,5)", {""}, 12, 8, false},
      {"origin:(7,8) origin:(", {""}, 7, 8, false},
      {"origin:(7,8) origin:(-,5)", {""}, 7, 8, false},
      {"origin:(7,8) origin:(+)", {""}, 7, 8, false},
      {"origin:(7,8) origin:(9", {""}, 9, 8, false},
      {"origin:(7,8) origin:(9,)", {""}, 9, 8, false},
      {"origin:(7,8) origin:(9;10)", {""}, 9, 8, false},
      {"origin:(7,8) origin:(,10)", {""}, 7, 8, false},
      {"origin:(3,4))", {""}, 3, 4, false},
      {"origin:(3,4)junk", {""}, 3, 4, false},
      {"origin:(1,2,3)", {""}, 1, 2, false},
      {"origin:3,4", {""}, 0, 0, false},
      {"origin:(9223372036854775807,-9223372036854775808)", {""}, kMax, kMin, false},
      // A value that does not fit in 64 bits is not stored and ends the scan.
      {"origin:(1,2) origin:(9223372036854775808,5)", {""}, 1, 2, false},
      {"origin:(1,2) origin:(3,-9223372036854775809)", {""}, 3, 2, false},
      {"origin:(4294967296,0)", {""}, 4294967296, 0, false},
      // Switched off: anywhere in the text, any letter case.
      {"id:A enabled:false origin:(5,5)", {"A"}, 5, 5, true},
      {"id:A ENABLED:FALSE", {"A"}, 0, 0, true},
      {"id:Aenabled:False", {"Aenabled:False"}, 0, 0, true},
      {"id:A enabled:true", {"A"}, 0, 0, false},
      {"id:A enabled: false", {"A"}, 0, 0, false},
  };
  for (const auto& c : cases) {
    const Segment segment = readSegment(c.segment);
    EXPECT_THAT(segment.Members, ElementsAreArray(c.members)) << "segment: " << c.segment;
    EXPECT_EQ(segment.OriginX, c.x) << "segment: " << c.segment;
    EXPECT_EQ(segment.OriginY, c.y) << "segment: " << c.segment;
    EXPECT_EQ(segment.SwitchedOff, c.switchedOff) << "segment: " << c.segment;
  }
}

TEST(RenameMembers, RenamesOnlyWholeMembersInsideQuotesAndKeepsEveryOtherByte) {
  const std::map<std::string, std::string> renamed = {{"OLD-1", "NEW0001-DISPLAY1"},
                                                      {"OLD-2", "\\\\.\\DISPLAY2"}};
  const struct {
    const char* command;
    const char* renamed;
  } cases[] = {
      {"displayplacer \"id:OLD-1 res:1920x1080  origin:(0,0)\"\t\"id:OLD-2+OLD-1 enabled:false\"",
       "displayplacer \"id:NEW0001-DISPLAY1 res:1920x1080  origin:(0,0)\"\t"
       "\"id:\\\\.\\DISPLAY2+NEW0001-DISPLAY1 enabled:false\""},
      // A longer member, one outside the quotes and a token not starting the
      // word "id:" are not members to rename.
      {"OLD-1 \"id:OLD-10+xOLD-1 origin:(0,0) note:id:OLD-1\"",
       "OLD-1 \"id:OLD-10+xOLD-1 origin:(0,0) note:id:OLD-1\""},
      // Empty members stay; a segment left open is no segment.
      {"\"id:+OLD-2+ origin:(1,2)\" \"id:OLD-1",
       "\"id:+\\\\.\\DISPLAY2+ origin:(1,2)\" \"id:OLD-1"},
      {"@win:extend", "@win:extend"},
      {"\"res:800x600 id:OLD-1\xc2\xa0origin:(0,0)\"",
       "\"res:800x600 id:NEW0001-DISPLAY1\xc2\xa0origin:(0,0)\""},
  };
  for (const auto& c : cases) {
    const std::string out = renameMembers(c.command, renamed);
    EXPECT_EQ(out, c.renamed) << c.command;
    // What the executor reads from the rewritten command is the rename.
    const ParsedCommand before = parseCommand(c.command);
    const ParsedCommand after = parseCommand(out);
    ASSERT_EQ(before.Segments.size(), after.Segments.size()) << c.command;
    for (std::size_t i = 0; i < before.Segments.size(); ++i) {
      std::vector<std::string> expected = before.Segments[i].Members;
      for (std::string& member : expected) {
        if (renamed.count(member)) member = renamed.at(member);
      }
      EXPECT_EQ(after.Segments[i].Members, expected) << c.command;
      EXPECT_EQ(after.Segments[i].OriginX, before.Segments[i].OriginX) << c.command;
    }
  }
}

}  // namespace
}  // namespace tessaview
