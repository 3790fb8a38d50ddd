/*
 * Checks command-line handling in three stages. parseOptions reads the options into values, or
 * into a help or error outcome with its message. chooseMode picks serve, list or apply mode from
 * those values and the raw arguments. earlyExitFor turns help or an error into an exit code and
 * text. Most cases run as one parameterized test over rows built by small Case factories; separate
 * tests cover value quoting, the -open and -tray switches and the usage text.
 */
#include "src/main/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tessaview {
namespace {

// One command line and what it must come to: a mode with its query or port,
// a help request, or an option error with its message line.
struct Case {
  std::vector<std::string> args;
  // The defaults describe a parsed serve command on port 0, so each factory sets only what its
  // kind of case changes.
  ParseOutcome outcome = ParseOutcome::kParsed;
  Mode mode = Mode::kServe;
  std::string query;
  // Held as a signed 64-bit value so the port cases can reach the int64 limits, far past any real
  // port.
  std::int64_t port = 0;
  std::string message;
};

Case listing(std::vector<std::string> args) {
  Case c;
  c.args = std::move(args);
  c.mode = Mode::kList;
  return c;
}

Case applying(std::vector<std::string> args, std::string query) {
  Case c;
  c.args = std::move(args);
  c.mode = Mode::kApply;
  c.query = std::move(query);
  return c;
}

Case serving(std::vector<std::string> args, std::int64_t port) {
  Case c;
  c.args = std::move(args);
  c.port = port;
  return c;
}

Case helping(std::vector<std::string> args) {
  Case c;
  c.args = std::move(args);
  c.outcome = ParseOutcome::kHelp;
  return c;
}

Case failing(std::vector<std::string> args, std::string message) {
  Case c;
  c.args = std::move(args);
  c.outcome = ParseOutcome::kError;
  c.message = std::move(message);
  return c;
}

// gtest finds this PrintTo by argument-dependent lookup and uses it to show a failing row's
// arguments, each quoted, instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "[";
  for (const std::string& arg : c.args) *os << " '" << arg << "'";
  *os << " ]";
}

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ParsesAndChoosesMode) {
  const Case& c = GetParam();
  const ParsedOptions parsed = parseOptions(c.args);
  // The outcome is asserted first, with the parser's message printed, since the later checks only
  // make sense for the expected outcome.
  ASSERT_EQ(parsed.Outcome, c.outcome) << parsed.Message;
  if (c.outcome == ParseOutcome::kError) {
    EXPECT_EQ(parsed.Message, c.message);
    return;
  }
  // Help carries no mode, so nothing more is checked.
  if (c.outcome == ParseOutcome::kHelp) return;
  // The raw arguments go along because the words "list" and "apply" count only as the first raw
  // argument, not through the parsed values.
  const ModeChoice choice = chooseMode(parsed.Values, c.args);
  EXPECT_EQ(choice.Kind, c.mode);
  EXPECT_EQ(choice.Query, c.query);
  EXPECT_EQ(choice.Port, c.port);
}

// Words after "apply" are joined with one space each and kept as written, so " tv " and "x" give "
// tv  x". A first argument other than the exact lowercase words, or "apply" with no words after
// it, gives serve mode.
INSTANTIATE_TEST_SUITE_P(
    PositionalForms, CommandLineTest,
    ::testing::Values(serving({}, 0), listing({"list"}), listing({"list", "more", "-x"}),
                      serving({"apply"}, 0), applying({"apply", "mute", "tv"}, "mute tv"),
                      applying({"apply", ""}, ""), applying({"apply", " tv ", "x"}, " tv  x"),
                      // The positional words count only as the first raw argument.
                      serving({"-port", "8080", "list"}, 8080),
                      serving({"-port=9", "apply", "x"}, 9), listing({"list", "-apply", "x"}),
                      serving({"LIST"}, 0), serving({"Apply", "x"}, 0), serving({"--", "list"}, 0),
                      serving({"x", "list"}, 0)));

// -apply takes the next argument as its value, even one starting with "-", while -list is a switch
// that takes a value only after "=". An empty -apply value counts as unset, so "-apply=" serves. A
// switch accepts 1, t, T, TRUE, true and True, and 0, f, F, FALSE, false and False.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        listing({"-list"}), listing({"--list"}), listing({"-list", "-apply", "x"}),
        applying({"-apply", "x", "apply", "y"}, "x"), applying({"--apply=a b"}, "a b"),
        // A value is taken from the next argument whatever it holds.
        applying({"-apply", "-list"}, "-list"), applying({"-apply", "--"}, "--"),
        // An empty value counts as not given.
        serving({"-apply="}, 0), serving({"-apply", ""}, 0),
        // The last value counts.
        applying({"-apply", "a", "-apply", "b"}, "b"), serving({"-port", "1", "-port=2"}, 2),
        serving({"-list", "-list=false"}, 0),
        // Parsing stops at a non-option, a lone "-" and after "--".
        serving({"--", "-list"}, 0), serving({"-", "-list"}, 0), listing({"-list", "-", "-x"}),
        listing({"-list", "--", "-x"}), serving({"-port=3", "x", "-list"}, 3),
        // A switch never takes the next argument.
        listing({"-list", "false"}), listing({"-list=1"}), listing({"-list=t"}),
        listing({"-list=T"}), listing({"-list=TRUE"}), listing({"-list=true"}),
        listing({"-list=True"}), serving({"-list=0"}, 0), serving({"-list=f"}, 0),
        serving({"-list=F"}, 0), serving({"-list=FALSE"}, 0), serving({"-list=false"}, 0),
        serving({"-list=False"}, 0), serving({"-list=false", "list"}, 0)));

// Ports read as signed 64-bit integers whose base comes from the prefix: "0x" or "0X" for hex,
// "0o" for octal, "0b" for binary and a bare leading 0 for octal, so "010" and "0_10" are both 8.
// A single underscore may sit between digits or after a prefix, as in "1_000" and "0x_1F". Values
// outside the port range, such as 70000 and -5, still parse.
INSTANTIATE_TEST_SUITE_P(
    Ports, CommandLineTest,
    ::testing::Values(
        serving({"-port", "0"}, 0), serving({"-port", "8080"}, 8080), serving({"-port", "010"}, 8),
        serving({"-port", "0x1F"}, 31), serving({"-port", "0X1f"}, 31),
        serving({"-port", "0o17"}, 15), serving({"-port", "0b101"}, 5),
        serving({"-port", "-5"}, -5), serving({"-port", "+7"}, 7),
        serving({"-port", "1_000"}, 1000), serving({"-port", "0x_1F"}, 31),
        serving({"-port", "0_10"}, 8), serving({"-port", "70000"}, 70000),
        serving({"-port", "9223372036854775807"}, std::numeric_limits<std::int64_t>::max()),
        serving({"-port", "-9223372036854775808"}, std::numeric_limits<std::int64_t>::min()),
        serving({"-port", "-0x8000000000000000"}, std::numeric_limits<std::int64_t>::min())));

// Each message is "invalid value ", then the opening quote and the value, then one of these
// endings.
const char kParseError[] = "\" for flag -port: parse error";
const char kRangeError[] = "\" for flag -port: value out of range";

// Doubled, leading or trailing underscores, a bare prefix, a digit outside the base ("08",
// "0b102"), an exponent, a trailing space and a second sign all fail to parse. Values past the
// int64 limits get the range message instead.
INSTANTIATE_TEST_SUITE_P(
    PortErrors, CommandLineTest,
    ::testing::Values(
        failing({"-port", "abc"}, std::string("invalid value \"abc") + kParseError),
        failing({"-port="}, std::string("invalid value \"") + kParseError),
        failing({"-port", "1__000"}, std::string("invalid value \"1__000") + kParseError),
        failing({"-port", "_1000"}, std::string("invalid value \"_1000") + kParseError),
        failing({"-port", "1000_"}, std::string("invalid value \"1000_") + kParseError),
        failing({"-port", "0x__1F"}, std::string("invalid value \"0x__1F") + kParseError),
        failing({"-port", "0x"}, std::string("invalid value \"0x") + kParseError),
        failing({"-port", "08"}, std::string("invalid value \"08") + kParseError),
        failing({"-port", "0b102"}, std::string("invalid value \"0b102") + kParseError),
        failing({"-port", "1e3"}, std::string("invalid value \"1e3") + kParseError),
        failing({"-port", "8080 "}, std::string("invalid value \"8080 ") + kParseError),
        failing({"-port", "+-1"}, std::string("invalid value \"+-1") + kParseError),
        failing({"-port", "-"}, std::string("invalid value \"-") + kParseError),
        failing({"-port", "-h"}, std::string("invalid value \"-h") + kParseError),
        failing({"-port", "9223372036854775808"},
                std::string("invalid value \"9223372036854775808") + kRangeError),
        failing({"-port", "-9223372036854775809"},
                std::string("invalid value \"-9223372036854775809") + kRangeError),
        failing({"-port", "0x10000000000000000"},
                std::string("invalid value \"0x10000000000000000") + kRangeError),
        // The range is found before the underscores are checked.
        failing({"-port", "99999999999999999999_"},
                std::string("invalid value \"99999999999999999999_") + kRangeError)));

// Option names are case-sensitive and may take one or two dashes; a third dash, or a name starting
// with "=", is bad syntax. A valued option at the end has no argument. A switch value that is not
// one of the boolean words is refused, and that error is reported before the "-x" after it is
// reached.
INSTANTIATE_TEST_SUITE_P(
    OptionErrors, CommandLineTest,
    ::testing::Values(
        failing({"-x"}, "flag provided but not defined: -x"),
        failing({"--x=1"}, "flag provided but not defined: -x"),
        failing({"-List"}, "flag provided but not defined: -List"),
        failing({"-list", "-y", "list"}, "flag provided but not defined: -y"),
        failing({"---x"}, "bad flag syntax: ---x"), failing({"-=x"}, "bad flag syntax: -=x"),
        failing({"--=x"}, "bad flag syntax: --=x"),
        failing({"-port"}, "flag needs an argument: -port"),
        failing({"-list", "-apply"}, "flag needs an argument: -apply"),
        failing({"-list=maybe"}, "invalid boolean value \"maybe\" for -list: parse error"),
        failing({"-list="}, "invalid boolean value \"\" for -list: parse error"),
        failing({"-list=yes", "-x"}, "invalid boolean value \"yes\" for -list: parse error")));

// Any dash form of -h or -help asks for help, even with a value; "-help=false" still does, and it
// is reached before the unknown -x.
INSTANTIATE_TEST_SUITE_P(HelpRequests, CommandLineTest,
                         ::testing::Values(helping({"-h"}), helping({"-help"}), helping({"--h"}),
                                           helping({"--help"}), helping({"-h=x"}),
                                           helping({"-list", "-help=false", "-x"})));

// The value in the message is quoted as Go's %q does.
TEST(OptionMessageTest, QuotesTheValueWithEscapes) {
  const struct {
    std::string value;
    std::string quoted;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\xff-\xc3", R"("\xff-\xc3")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"caf\xc3\xa9 \xc2\xb7 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xef\xbf\xbd",
       "\"caf\xc3\xa9 \xc2\xb7 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xef\xbf\xbd\""},
      {"\xc2\xa0|\xc2\xad|\xe2\x80\x8b|\xe3\x80\x80", R"("\u00a0|\u00ad|\u200b|\u3000")"},
      {"\xee\x80\x80|\xf4\x8f\xbf\xbf", R"("\ue000|\U0010ffff")"},
  };
  // Every value fails to parse as a number, so only the quoted part differs between the messages.
  for (const auto& c : cases) {
    const ParsedOptions parsed = parseOptions({"-port", c.value});
    EXPECT_EQ(parsed.Message, "invalid value " + c.quoted + " for flag -port: parse error")
        << c.quoted;
  }
}

// -open is a switch like -list; with -open=false serve mode opens no window.
TEST(OpenOptionTest, IsASwitchThatDefaultsToTrue) {
  // The last -open counts, so "-open=false -open" is true again, and "--open=0" with two dashes
  // turns it off.
  const struct {
    std::vector<std::string> args;
    bool open;
  } cases[] = {
      {{}, true},
      {{"-open"}, true},
      {{"-open=false"}, false},
      {{"--open=0"}, false},
      {{"-open=false", "-open"}, true},
      {{"-open=F", "-port", "8"}, false},
      // A switch never takes the next argument: parsing stops at "false".
      {{"-open", "false"}, true},
      {{"-list", "-open=false"}, false},
  };
  for (const auto& c : cases) {
    const ParsedOptions parsed = parseOptions(c.args);
    ASSERT_EQ(parsed.Outcome, ParseOutcome::kParsed) << parsed.Message;
    // OpenPage comes from chooseMode, which reads it from the parsed values.
    EXPECT_EQ(chooseMode(parsed.Values, c.args).OpenPage, c.open)
        << ::testing::PrintToString(c.args);
  }
  // "no" is not among the accepted boolean words, so it is refused like "maybe".
  EXPECT_EQ(parseOptions({"-open=no"}).Message,
            "invalid boolean value \"no\" for -open: parse error");
}

// -tray is a switch of its own: -tray=false leaves the window open as asked.
TEST(TrayOptionTest, IsASwitchThatDefaultsToTrue) {
  // -tray and -open are read apart: turning the tray off leaves OpenPage true unless -open=false
  // is given too.
  const struct {
    std::vector<std::string> args;
    bool tray;
    bool open;
  } cases[] = {
      {{}, true, true},
      {{"-tray=false"}, false, true},
      {{"--tray=0", "-open=false"}, false, false},
      {{"-tray=false", "-tray"}, true, true},
  };
  for (const auto& c : cases) {
    const ParsedOptions parsed = parseOptions(c.args);
    ASSERT_EQ(parsed.Outcome, ParseOutcome::kParsed) << parsed.Message;
    const ModeChoice choice = chooseMode(parsed.Values, c.args);
    EXPECT_EQ(choice.Tray, c.tray) << ::testing::PrintToString(c.args);
    EXPECT_EQ(choice.OpenPage, c.open) << ::testing::PrintToString(c.args);
  }
  // "off" is refused like "no" is for -open.
  EXPECT_EQ(parseOptions({"-tray=off"}).Message,
            "invalid boolean value \"off\" for -tray: parse error");
}

// The expected usage lists the options alphabetically, each with its value type when it takes one,
// a tab-indented help line, and "(default true)" for the switches that default to true; the
// program path in its first line is the one passed to earlyExitFor.
const char kUsage[] =
    "Usage of C:\\Tools\\tessaview.exe:\n"
    "  -apply string\n"
    "    \tApply preset by ID or name substring\n"
    "  -list\n"
    "    \tList configured spaces and presets\n"
    "  -open\n"
    "    \tOpen the page in a window when serving (default true)\n"
    "  -port int\n"
    "    \tLocal UI port (0 = auto)\n"
    "  -tray\n"
    "    \tShow the icon in the notification area when serving (default true)\n";

// Help is no error: exit code 0, with the usage alone as its text.
TEST(EarlyExitTest, HelpIsTheUsageListingWithExitCodeZero) {
  const auto early = earlyExitFor(parseOptions({"-help"}), "C:\\Tools\\tessaview.exe");
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->ExitCode, 0);
  EXPECT_EQ(early->ErrorText, kUsage);
}

// An error puts its message line before the usage and exits with 2.
TEST(EarlyExitTest, ErrorIsTheMessageThenTheUsageListingWithExitCodeTwo) {
  const auto early = earlyExitFor(parseOptions({"-port"}), "C:\\Tools\\tessaview.exe");
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->ExitCode, 2);
  EXPECT_EQ(early->ErrorText, std::string("flag needs an argument: -port\n") + kUsage);
}

TEST(EarlyExitTest, ParsedOptionsGoOn) {
  // A parsed command needs no early exit, so earlyExitFor returns none.
  EXPECT_FALSE(earlyExitFor(parseOptions({"-list"}), "tessaview").has_value());
  // Parsing stops at the non-option "list", so the "-x" after it is never read as an unknown flag.
  EXPECT_FALSE(earlyExitFor(parseOptions({"list", "-x"}), "tessaview").has_value());
}

}  // namespace
}  // namespace tessaview
