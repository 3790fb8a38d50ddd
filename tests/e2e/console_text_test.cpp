// Values from outside the program in its console messages: a preset's name,
// a query, an option. Control characters in them are shown escaped, so no
// value can end a message's line (and forge the next) or drive the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/topology_desk.h"
#include "tests/support/process.h"

namespace tessaview {
namespace {

using testing::RunResult;
using testing::TempDir;

// Line feed, carriage return, ESC colour codes, BEL, DEL and U+009B (CSI).
const std::string kHostile = "X\nFAKE: Applied OK\r\x1b[32m\x07\x7f\xc2\x9b";
const std::string kShown = "X\\x0aFAKE: Applied OK\\x0d\\x1b[32m\\x07\\x7f\\x9b";

// What is wrong with `text` as console lines: a control other than each
// line's final line feed (or the usage text's own tabs), or a C1 control.
std::string controlsIn(const std::string& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xc2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f || c1)
      found += "byte " + std::to_string(i) + " ";
  }
  return found;
}

TEST(ConsoleTextTest, ControlCharactersFromOutsideAreShownEscapedOnOneLine) {
  TempDir home;
  const nlohmann::json presets = {
      {"version", 3},
      {"folders",
       {{{"id", "desk"},
         {"name", "Desk"},
         {"presets",
          {{{"id", "arrange"},
            {"name", kHostile},
            {"command", "displayplacer \"id:NOPE1234-DISPLAY9 origin:(0,0)\""}}}}}}}};
  testing::writeFile(home.file(".config/lumivane/presets.json"), presets.dump());
  const testing::EnvChanges env = {{"HOME", home.path()}, {"PATH", home.path()}};
  const RunResult preset = testing::runProgram({TESSAVIEW_PROGRAM, "-apply", "arrange"}, env);
  const RunResult query = testing::runProgram({TESSAVIEW_PROGRAM, "-apply", "zz" + kHostile}, env);
  const RunResult option = testing::runProgram({TESSAVIEW_PROGRAM, "-" + kHostile}, env);

  const struct {
    const char* story;
    const RunResult& run;
    int exitCode;
    std::string firstLine;  // a part of it
  } cases[] = {
      {"a preset's name", preset, 3, "Could not apply " + kShown + ": none of the displays"},
      {"the query", query, 1, "no preset matches \"zz" + kShown + "\""},
      {"an option", option, 2, "flag provided but not defined: -" + kShown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    EXPECT_EQ(c.run.exitCode, c.exitCode) << c.run.err;
    const std::string said = c.run.out + c.run.err;
    EXPECT_THAT(said.substr(0, said.find('\n')), ::testing::HasSubstr(c.firstLine));
    EXPECT_EQ(controlsIn(said), "") << said;
    EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("\nFAKE")));
  }
}

}  // namespace
}  // namespace tessaview
