#include "windows/display/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace tessaview
