#include "windows/display/command_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessaview {
namespace {

using Level = CommandProblem::Level;

// The first problem of a command, as "<E|W> <wrong part>: <message>"; "" when
// there is none. The wrong part is the whole command where it points at no part.
std::string firstProblem(const std::string& command, const std::set<std::string>* known) {
  const std::vector<CommandProblem> problems = checkCommand(command, known);
  if (problems.empty()) return "";
  const CommandProblem& p = problems.front();
  const std::string part = p.length == 0 ? command : command.substr(p.start, p.length);
  return std::string(p.level == Level::kError ? "E " : "W ") + part + ": " + p.message;
}

TEST(CheckCommand, PointsAtTheFirstWrongPartWithItsMessage) {
  const std::set<std::string> known = {"DSK-DISPLAY1", "TV-DISPLAY2", "\\\\.\\DISPLAY3"};
  const struct {
    std::string command;
    std::string first;
  } cases[] = {
      // Sound commands, the starter document's forms among them.
      {"@win:extend", ""},
      {"  @dynamic:laptop_only\n", ""},
      {"displayplacer \"id:DSK-DISPLAY1 res:1920x1080 hz:60 origin:(0,0) degree:0\" "
       "\"id:TV-DISPLAY2+\\\\.\\DISPLAY3 origin:(-1920,+0) enabled:true mode:1 quiet:true\"",
       ""},
      {"\"id:DSK-DISPLAY1 color_depth:8 scaling:on ENABLED:FALSE\"", ""},
      // Errors.
      {"",
       "E : The command is empty: write a switch command such as @win:extend, or quoted "
       "segments such as \"id:<display> origin:(0,0)\""},
      {" \t",
       "E  \t: The command is empty: write a switch command such as @win:extend, or "
       "quoted segments such as \"id:<display> origin:(0,0)\""},
      {"displayplacer \"id:DSK-DISPLAY1 orign:(2560,0)\"",
       "E orign:(2560,0): Unknown word orign: — did you mean origin:?"},
      {"\"id:DSK-DISPLAY1 Origin:(0,0)\"",
       "E Origin:(0,0): Unknown word Origin: — did you mean origin:?"},
      {"\"id:DSK-DISPLAY1 wobble:3\"",
       "E wobble:3: Unknown word wobble: — the words are id:, res:, hz:, color_depth:, scaling:, "
       "origin:, degree:, enabled:, mode:, quiet:"},
      {"\"id:DSK-DISPLAY1 hello\"",
       "E hello: Unknown word hello — the words are id:, res:, hz:, color_depth:, scaling:, "
       "origin:, degree:, enabled:, mode:, quiet:"},
      {"\"id:DSK-DISPLAY1 origin:(25 60,0)\"",
       "E origin:(25: The origin must be two whole numbers, as in origin:(1920,0)"},
      {"\"id:DSK-DISPLAY1 origin:(1.5,0)\"",
       "E origin:(1.5,0): The origin must be two whole numbers, as in origin:(1920,0)"},
      {"\"id:DSK-DISPLAY1 origin:(0,0)x\"",
       "E origin:(0,0)x: The origin must be two whole numbers, as in origin:(1920,0)"},
      {"\"id:DSK-DISPLAY1 origin:(-,0)\"",
       "E origin:(-,0): The origin must be two whole numbers, as in origin:(1920,0)"},
      {"displayplacr \"id:DSK-DISPLAY1\"",
       "E displayplacr: displayplacr stands outside the quotes, where only displayplacer may "
       "stand; did you mean displayplacer?"},
      {"\"id:DSK-DISPLAY1\" and more",
       "E and: and stands outside the quotes, where only "
       "displayplacer may stand"},
      {"\"id:DSK-DISPLAY1\" displayplacer",
       "E displayplacer: displayplacer stands outside "
       "the quotes, where only displayplacer may stand"},
      {"displayplacr",
       "E displayplacr: No quoted segment and no switch command: did you mean "
       "displayplacer?"},
      {"@win:extnd",
       "E @win:extnd: No quoted segment and no switch command: did you mean "
       "@win:extend?"},
      {"hello world",
       "E hello world: No quoted segment and no switch command: write a switch "
       "command such as @win:extend, or quoted segments such as \"id:<display> "
       "origin:(0,0)\""},
      {"\"id:DSK-DISPLAY1\" \"id:TV-DISPLAY2",
       "E \"id:TV-DISPLAY2: A quote is not closed: the text after it is left out"},
      // Warnings: an ID that is neither connected nor known, each member on its own.
      {"\"id:DSK-DISPLAY1+GONE-DISPLAY9 origin:(0,0)\"",
       "W GONE-DISPLAY9: GONE-DISPLAY9 is no connected display and no monitor of a space; it "
       "may be connected later"},
      {"\"id:dsk-display1\"",
       "W dsk-display1: dsk-display1 is no connected display and no "
       "monitor of a space; it may be connected later"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstProblem(c.command, &known), c.first) << "command: " << c.command;
  }
}

TEST(CheckCommand, ReportsEveryProblemInTextOrderAndChecksIdsOnlyWhenAsked) {
  const std::string command = "displayplacer \"id:GONE orign:(0,0)\" x \"id:B origin:(1,y)\"";
  const std::set<std::string> known = {"B"};
  std::vector<std::string> parts;
  for (const CommandProblem& p : checkCommand(command, &known)) {
    parts.push_back(command.substr(p.start, p.length));
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"GONE", "orign:(0,0)", "x", "origin:(1,y)"}));

  // Without the known IDs, nothing is said about them.
  EXPECT_EQ(checkCommand(command).size(), 3u);
  EXPECT_TRUE(checkCommand("\"id:ANYTHING origin:(0,0)\"").empty());
}

}  // namespace
}  // namespace tessaview
