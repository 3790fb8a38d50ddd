#include "src/display/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tessaview {
namespace {

using ::testing::ElementsAreArray;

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

// What the table says of a segment: members, origin, switched off and the mode
// tokens, as text, so that a failure shows both sides whole.
std::string expected(const nlohmann::json& c) {
  const nlohmann::json res = c.value("res", nlohmann::json());
  return nlohmann::json({{"members", c["members"]},
                         {"origin", c["origin"]},
                         {"off", c["off"]},
                         {"res", res},
                         {"hz", c.value("hz", nlohmann::json())},
                         {"degrees", c.value("degrees", nlohmann::json())}})
      .dump();
}

std::string read(const Segment& s) {
  nlohmann::json res;
  if (s.Width && s.Height) res = {*s.Width, *s.Height};
  return nlohmann::json({{"members", s.Members},
                         {"origin", {s.OriginX, s.OriginY}},
                         {"off", s.SwitchedOff},
                         {"res", res},
                         {"hz", s.Hz ? nlohmann::json(decimalHz(*s.Hz)) : nlohmann::json()},
                         {"degrees", s.Degrees ? nlohmann::json(*s.Degrees) : nlohmann::json()}})
      .dump();
}

// The table that the page's reading is tested with as well.
const nlohmann::json& commandTable() {
  static const nlohmann::json table =
      nlohmann::json::parse(testing::readFile(TESSAVIEW_SOURCE_DIR "/tests/command_cases.json"));
  return table;
}

TEST(ParseCommand, ReadsEachCommandOfTheSharedTable) {
  ASSERT_FALSE(commandTable()["commands"].empty());
  for (const nlohmann::json& c : commandTable()["commands"]) {
    const std::string command = c["command"];
    const ParsedCommand parsed = parseCommand(command);
    EXPECT_EQ(parsed.Switch,
              c.contains("switch") ? std::optional<std::string>(c["switch"]) : std::nullopt)
        << "command: " << command;
    const nlohmann::json segments = c.value("segments", nlohmann::json::array());
    ASSERT_EQ(parsed.Segments.size(), segments.size()) << "command: " << command;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(parsed.Texts[i], segments[i]["text"]) << "command: " << command;
      EXPECT_EQ(read(parsed.Segments[i]), expected(segments[i])) << "command: " << command;
    }
  }
}

TEST(ReadSegment, ReadsEachSegmentOfTheSharedTable) {
  ASSERT_FALSE(commandTable()["segments"].empty());
  for (const nlohmann::json& c : commandTable()["segments"]) {
    const std::string segment = c["segment"];
    EXPECT_EQ(read(readSegment(segment)), expected(c)) << "segment: " << segment;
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
