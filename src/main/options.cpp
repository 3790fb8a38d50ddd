/*
 * Reads the options with one or two dashes, a value after '=' or, for -apply and -port, in the
 * next argument, while booleans take a value only after '='. Integers follow Go's syntax with base
 * prefixes and underscores, and error messages quote the offending value with Go's escapes.
 * parseOptions returns what it read together with an outcome, earlyExitFor turns help or an error
 * into text and an exit code, and chooseMode then picks list, apply or serve.
 */
#include "src/main/options.h"

#include <utf8proc.h>

#include <limits>
#include <string_view>
#include <utility>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

// kRange for a value that does not fit, kSyntax for anything else malformed; describe gives the
// message's closing words.
enum class NumberError { kNone, kSyntax, kRange };

const char* describe(NumberError error) {
  return error == NumberError::kRange ? "value out of range" : "parse error";
}

// Underscores may stand only between digits, or between a base prefix and a
// digit.
bool underscoresAllowed(std::string_view s) {
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  // The sign is skipped, so "-1_0" is judged as "1_0".
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  std::size_t i = 0;
  bool hex = false;
  // After a prefix saw is already '0', so "0x_ff" may put an underscore right after it.
  if (s.size() >= 2 && s[0] == '0' &&
      (lowerAscii(s[1]) == 'b' || lowerAscii(s[1]) == 'o' || lowerAscii(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lowerAscii(s[1]) == 'x';
  }
  // Traces: "1_000" passes; "1__0" fails at the second underscore, "_1" at the first, and "1_" at
  // the end.
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// An unsigned integer with its base taken from its prefix: 0b, 0o, 0x, a bare
// leading 0 (octal), else decimal.
NumberError parseUnsigned(std::string_view s, std::uint64_t* out) {
  if (s.empty()) return NumberError::kSyntax;
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // Prefix letters count only with something after them: "0x" alone is read as octal, leaving
    // "x", which fails as a digit; "0" is 0 and "017" is octal 15.
    switch (s.size() >= 3 ? lowerAscii(s[1]) : '\0') {
      case 'b':
        base = 2;
        s.remove_prefix(2);
        break;
      case 'o':
        base = 8;
        s.remove_prefix(2);
        break;
      case 'x':
        base = 16;
        s.remove_prefix(2);
        break;
      default:
        base = 8;
        s.remove_prefix(1);
    }
  }
  // For base 10 the cutoff is 1844674407370955162: any n at or above it would pass 2^64-1 once
  // multiplied, and the wrap test below catches the added digit overflowing.
  const std::uint64_t cutoff = std::numeric_limits<std::uint64_t>::max() / base + 1;
  bool underscores = false;
  std::uint64_t n = 0;
  for (const char c : s) {
    unsigned digit;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lowerAscii(c) >= 'a' && lowerAscii(c) <= 'z') {
      // Letters map to 10 through 35, and the base test then rejects any digit too large, as 'a'
      // in decimal or "8" after a bare 0.
      digit = static_cast<unsigned>(lowerAscii(c) - 'a') + 10;
    } else {
      return NumberError::kSyntax;
    }
    if (digit >= base) return NumberError::kSyntax;
    if (n >= cutoff) return NumberError::kRange;
    n *= base;
    const std::uint64_t next = n + digit;
    if (next < n) return NumberError::kRange;
    n = next;
  }
  // Placement is checked only once a value has been read, so an overflowing number with a stray
  // underscore reports a range error instead.
  if (underscores && !underscoresAllowed(whole)) return NumberError::kSyntax;
  *out = n;
  return NumberError::kNone;
}

NumberError parseSigned(std::string_view s, std::int64_t* out) {
  if (s.empty()) return NumberError::kSyntax;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const NumberError error = parseUnsigned(s, &magnitude);
  if (error != NumberError::kNone) return error;
  // Positive values reach 2^63-1 and negative ones -2^63, the one magnitude that cannot be negated
  // as an int64 and so is mapped to the minimum directly.
  constexpr std::uint64_t kCutoff = std::uint64_t{1} << 63;
  if (!negative && magnitude >= kCutoff) return NumberError::kRange;
  if (negative && magnitude > kCutoff) return NumberError::kRange;
  if (negative) {
    *out = magnitude == kCutoff ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
  } else {
    *out = static_cast<std::int64_t>(magnitude);
  }
  return NumberError::kNone;
}

// Only these twelve spellings count; "yes", "on" or "TRUE " give nullopt.
std::optional<bool> parseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::nullopt;
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t rune) {
  if (rune == ' ') return true;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(rune));
  // Categories Lu through So, so other space characters, controls, format characters, private use
  // and unassigned code points are escaped.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  // Fixed width, high nibble first, lower case: 0x7F with two digits gives "7f", 0x1F600 with
  // eight gives "0001f600".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The text in double quotes with Go's escapes: printable characters as they
// are, the usual backslash escapes, \xNN for other controls and for bytes
// that are not UTF-8, \uNNNN or \UNNNNNNNN for the rest.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    // A width-one replacement marks a byte that is not UTF-8; a real U+FFFD in the text is three
    // bytes long and falls through to be kept.
    if (r.rune == kReplacementCharacter && r.width == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[pos]), 2);
    } else if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (isPrintable(r.rune)) {
      out.append(text.substr(pos, r.width));
    } else {
      switch (r.rune) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.rune < ' ' || r.rune == 0x7F) {
            out += "\\x";
            appendHex(out, r.rune, 2);
          } else if (r.rune < 0x10000) {
            out += "\\u";
            appendHex(out, r.rune, 4);
          } else {
            out += "\\U";
            appendHex(out, r.rune, 8);
          }
      }
    }
    pos += r.width;
  }
  out += '"';
  return out;
}

// Takes the result by value so the options read before the error stay in it.
ParsedOptions failed(ParsedOptions parsed, std::string message) {
  parsed.Outcome = ParseOutcome::kError;
  // The words come from the command line as typed, controls and all.
  parsed.Message = escapeControls(message);
  return parsed;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // A word without a leading dash, or a lone "-", ends parsing; chooseMode reads the raw list
    // for positional words.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failed(parsed, "bad flag syntax: " + arg);
    }
    ++next;

    bool hasValue = false;
    std::string value;
    // Splits at the first '=': "-apply=a=b" gives name "apply" and value "a=b".
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) {
      hasValue = true;
      value = name.substr(equals + 1);
      name.resize(equals);
    }

    // Booleans never take the next argument: "-list false" sets List and then stops parsing at
    // "false".
    if (name == "list" || name == "open" || name == "tray") {
      bool& option = name == "list"   ? parsed.Values.List
                     : name == "open" ? parsed.Values.Open
                                      : parsed.Values.Tray;
      if (!hasValue) {
        option = true;
        continue;
      }
      const std::optional<bool> flag = parseBool(value);
      if (!flag) {
        return failed(parsed,
                      "invalid boolean value " + quote(value) + " for -" + name + ": parse error");
      }
      option = *flag;
    } else if (name == "apply" || name == "port") {
      // A value is taken from the next argument whatever it holds.
      if (!hasValue && next < args.size()) {
        hasValue = true;
        value = args[next++];
      }
      if (!hasValue) return failed(parsed, "flag needs an argument: -" + name);
      if (name == "apply") {
        parsed.Values.Apply = value;
        continue;
      }
      // Any int64 passes here, negative ones included.
      const NumberError error = parseSigned(value, &parsed.Values.Port);
      if (error != NumberError::kNone) {
        return failed(parsed,
                      "invalid value " + quote(value) + " for flag -port: " + describe(error));
      }
    } else if (name == "help" || name == "h") {
      parsed.Outcome = ParseOutcome::kHelp;
      return parsed;
    } else {
      return failed(parsed, "flag provided but not defined: -" + name);
    }
  }
  return parsed;
}

std::string usageText(const std::string& program) {
  // The program's name as it was invoked, which may hold any character.
  return "Usage of " + escapeControls(program) +
         ":\n"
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
}

std::optional<EarlyExit> earlyExitFor(const ParsedOptions& parsed, const std::string& program) {
  switch (parsed.Outcome) {
    case ParseOutcome::kParsed:
      return std::nullopt;
    case ParseOutcome::kHelp:
      return EarlyExit{usageText(program), 0};
    case ParseOutcome::kError:
      return EarlyExit{parsed.Message + "\n" + usageText(program), 2};
  }
  return std::nullopt;
}

ModeChoice chooseMode(const Options& options, const std::vector<std::string>& args) {
  ModeChoice choice;
  choice.Port = options.Port;
  choice.OpenPage = options.Open;
  choice.Tray = options.Tray;
  // -list wins over any -apply; a positional "list" counts only as the very first argument, so
  // "-port 5 list" does not select it.
  if (options.List || (!args.empty() && args[0] == "list")) {
    choice.Kind = Mode::kList;
  } else if (!options.Apply.empty()) {
    choice.Kind = Mode::kApply;
    choice.Query = options.Apply;
  } else if (args.size() >= 2 && args[0] == "apply") {
    choice.Kind = Mode::kApply;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (i > 1) choice.Query += ' ';
      choice.Query += args[i];
    }
  }
  return choice;
}

}  // namespace tessaview
