// The preset command language: switch commands and quoted segments.
#ifndef TESSAVIEW_DISPLAY_COMMAND_H_
#define TESSAVIEW_DISPLAY_COMMAND_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/display/arrangement.h"

namespace tessaview {

// The DisplaySwitch.exe argument ("/clone", "/extend", "/external",
// "/internal") of a switch command, or nothing when `command`, after white
// space is trimmed from both ends, is none of the seven switch words.
std::optional<std::string> switchCommandMode(std::string_view command);

// The word the presets of the starter document carry before their first quote;
// like any other text outside the quotes it has no effect.
constexpr std::string_view kLeadingWord = "displayplacer";

// A command's text cut at its double quotes, each part a view into it.
struct QuotedParts {
  std::vector<std::string_view> Segments;  // between pairs of quotes, empty ones included
  std::vector<std::string_view> Outside;   // before, between and after the pairs
  std::string_view Unclosed;               // from a quote left open to the end; null when none is
};

QuotedParts splitQuotes(std::string_view text);

// The texts between pairs of double quotes, in order, empty ones included; a
// segment without its closing quote is lost. Invalid UTF-8 becomes U+FFFD.
std::vector<std::string> parseQuotedSegments(std::string_view text);

// What one quoted segment says.
struct Segment {
  std::vector<std::string> Members;  // the "id:" list split at "+", empty members kept
  std::int64_t OriginX = 0;
  std::int64_t OriginY = 0;
  bool SwitchedOff = false;  // "enabled:false" in any letter case
  // The mode tokens; each absent when the segment has none that reads whole.
  // "res:<w>x<h>" is the monitor's mode, before any turn.
  std::optional<std::int64_t> Width;
  std::optional<std::int64_t> Height;
  std::optional<Rate> Hz;               // "hz:<n>", or with up to three decimals
  std::optional<std::int64_t> Degrees;  // "degree:<0|90|180|270>"
};

Segment readSegment(std::string_view segment);

// A command read once: a switch word, or its quoted segments.
struct ParsedCommand {
  std::string Text;                   // trimmed of white space at both ends
  std::optional<std::string> Switch;  // a switch command's DisplaySwitch.exe argument
  std::vector<std::string> Texts;     // the quoted segments' texts, for a segment command
  std::vector<Segment> Segments;      // each of them read
};

ParsedCommand parseCommand(std::string_view command);

// `command` with every "id:" member inside its quoted segments that
// `renamed` has as a key written as its value instead; every other byte as
// it stands. The values must hold no white space, quote or "+".
std::string renameMembers(std::string_view command,
                          const std::map<std::string, std::string>& renamed);

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_COMMAND_H_
