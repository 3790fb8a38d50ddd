/*
 * Tests checkCommand, which returns each problem in a command as a level, a start and length into
 * the text, and a message. One test walks a shared JSON table of commands, passing the table's
 * known IDs and seen names. The other checks that every problem is reported in text order and that
 * IDs are judged only when a known set is given.
 */
#include "src/display/command_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tessaview {
namespace {

using Level = CommandProblem::Level;

// The table that the page's check is tested with as well: each command and the
// first problem found in it.
TEST(CheckCommand, PointsAtTheFirstWrongPartWithItsMessage) {
  const nlohmann::json table = nlohmann::json::parse(
      testing::readFile(TESSAVIEW_SOURCE_DIR "/tests/unit/command_check_cases.json"));
  const std::vector<std::string> ids = table["knownIds"];
  const std::set<std::string> known(ids.begin(), ids.end());
  const std::map<std::string, std::string> seenNames = table["seenNames"];
  ASSERT_FALSE(table["cases"].empty());
  for (const nlohmann::json& c : table["cases"]) {
    const std::string command = c["command"];
    const std::vector<CommandProblem> problems = checkCommand(command, &known, &seenNames);
    if (c["problem"].is_null()) {
      EXPECT_TRUE(problems.empty()) << "command: " << command << "\n" << problems[0].message;
      continue;
    }
    ASSERT_FALSE(problems.empty()) << "command: " << command;
    const CommandProblem& first = problems.front();
    EXPECT_EQ(first.level == Level::kError ? "error" : "warning", c["problem"]["level"])
        << "command: " << command;
    // start and length index the command text, so substr yields the exact part the problem points
    // at.
    EXPECT_EQ(command.substr(first.start, first.length), c["problem"]["part"])
        << "command: " << command;
    EXPECT_EQ(first.message, c["problem"]["message"]) << "command: " << command;
  }
}

TEST(CheckCommand, ReportsEveryProblemInTextOrderAndChecksIdsOnlyWhenAsked) {
  // Four faults in text order: an unknown ID, a misspelled key, a stray word outside the quotes
  // and a non-number inside an origin.
  const std::string command = "displayplacer \"id:GONE orign:(0,0)\" x \"id:B origin:(1,y)\"";
  const std::set<std::string> known = {"B"};
  std::vector<std::string> parts;
  for (const CommandProblem& p : checkCommand(command, &known)) {
    parts.push_back(command.substr(p.start, p.length));
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"GONE", "orign:(0,0)", "x", "origin:(1,y)"}));

  // Without the known IDs, nothing is said about them.
  EXPECT_EQ(checkCommand(command).size(), 3u);
  // A lone segment without the program word passes, and its ID is not judged when no known set is
  // given.
  EXPECT_TRUE(checkCommand("\"id:ANYTHING origin:(0,0)\"").empty());
}

}  // namespace
}  // namespace tessaview
