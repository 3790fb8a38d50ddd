#include "src/display/command.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "src/base/unicode.h"

namespace tessaview {
namespace {

struct SwitchCommand {
  const char* word;
  const char* mode;
};

constexpr SwitchCommand kSwitchCommands[] = {
    {"@win:clone", "/clone"},
    {"@win:extend", "/extend"},
    {"@win:external", "/external"},
    {"@win:internal", "/internal"},
    {"@dynamic:extend_all", "/extend"},
    {"@dynamic:mirror_all", "/clone"},
    {"@dynamic:laptop_only", "/internal"},
};

constexpr std::string_view kIdPrefix = "id:";
constexpr std::string_view kOriginPrefix = "origin:(";
constexpr std::string_view kSwitchedOff = "enabled:false";
constexpr std::string_view kResolutionPrefix = "res:";
constexpr std::string_view kRatePrefix = "hz:";
constexpr std::string_view kDegreesPrefix = "degree:";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Scans an optional sign and one or more decimal digits at text[pos] into
// `value`, advancing `pos`. False, with `value` untouched, when there are no
// digits or the number does not fit in 64 bits.
bool scanInteger(std::string_view text, std::size_t& pos, std::int64_t& value) {
  std::size_t end = pos;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t digits = end;
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end == digits) return false;
  const std::string number(text.substr(pos, end - pos));
  errno = 0;
  const long long parsed = std::strtoll(number.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  value = parsed;
  pos = end;
  return true;
}

// Reads "x,y" from the rest of an origin token. Each value is stored as soon
// as it is scanned and the scan stops at the first mismatch, so a partial
// origin keeps what the segment had for the value it did not reach.
void scanOrigin(std::string_view text, Segment& segment) {
  std::size_t pos = 0;
  if (!scanInteger(text, pos, segment.OriginX)) return;
  if (pos >= text.size() || text[pos] != ',') return;
  ++pos;
  scanInteger(text, pos, segment.OriginY);
}

// A whole token of digits, as a positive count; nothing for anything else.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// "res:<w>x<h>": both sizes or neither.
void readResolution(std::string_view text, Segment& segment) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return;
  const std::optional<std::int64_t> width = wholeNumber(text.substr(0, x));
  const std::optional<std::int64_t> height = wholeNumber(text.substr(x + 1));
  if (!width || !height) return;
  segment.Width = width;
  segment.Height = height;
}

// "hz:60" or "hz:59.94"; a fraction or a rate of 0 is no rate.
void readHz(std::string_view text, Segment& segment) {
  if (text.find('/') != std::string_view::npos) return;
  const Rate rate = readRate(text);
  if (rate.known() && rate.Numerator != 0) segment.Hz = rate;
}

void readDegrees(std::string_view text, Segment& segment) {
  for (std::int64_t turn : {0, 90, 180, 270}) {
    if (text == std::to_string(turn)) segment.Degrees = turn;
  }
}

std::vector<std::string> splitMembers(std::string_view list) {
  std::vector<std::string> members;
  std::size_t start = 0;
  for (std::size_t plus = list.find('+'); plus != std::string_view::npos;
       plus = list.find('+', start)) {
    members.emplace_back(list.substr(start, plus - start));
    start = plus + 1;
  }
  members.emplace_back(list.substr(start));
  return members;
}

}  // namespace

std::optional<std::string> switchCommandMode(std::string_view command) {
  const std::string_view word = trimSpace(command);
  for (const SwitchCommand& known : kSwitchCommands) {
    if (word == known.word) return std::string(known.mode);
  }
  return std::nullopt;
}

QuotedParts splitQuotes(std::string_view text) {
  // A quote byte never stands inside a UTF-8 sequence, so the cut needs no decoding.
  QuotedParts parts;
  bool inside = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    (inside ? parts.Segments : parts.Outside).push_back(text.substr(start, i - start));
    start = i + 1;
    inside = !inside;
  }
  if (inside) {
    parts.Unclosed = text.substr(start - 1);
  } else {
    parts.Outside.push_back(text.substr(start));
  }
  return parts;
}

std::vector<std::string> parseQuotedSegments(std::string_view text) {
  std::vector<std::string> segments;
  for (std::string_view part : splitQuotes(text).Segments) {
    std::string segment;
    for (std::size_t pos = 0; pos < part.size();) {
      const DecodedRune r = decodeRune(part, pos);
      pos += r.width;
      appendUtf8(segment, r.rune);
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

Segment readSegment(std::string_view text) {
  Segment segment;
  std::string_view idList;
  for (std::string_view token : splitOnSpace(text)) {
    if (startsWith(token, kIdPrefix)) {
      idList = token.substr(kIdPrefix.size());
    } else if (startsWith(token, kOriginPrefix)) {
      std::string_view rest = token.substr(kOriginPrefix.size());
      if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
      scanOrigin(rest, segment);
    } else if (startsWith(token, kResolutionPrefix)) {
      readResolution(token.substr(kResolutionPrefix.size()), segment);
    } else if (startsWith(token, kRatePrefix)) {
      readHz(token.substr(kRatePrefix.size()), segment);
    } else if (startsWith(token, kDegreesPrefix)) {
      readDegrees(token.substr(kDegreesPrefix.size()), segment);
    }
  }
  segment.Members = splitMembers(idList);
  segment.SwitchedOff = toLowerSimple(text).find(kSwitchedOff) != std::string::npos;
  return segment;
}

ParsedCommand parseCommand(std::string_view command) {
  ParsedCommand parsed;
  parsed.Text = std::string(trimSpace(command));
  parsed.Switch = switchCommandMode(parsed.Text);
  if (parsed.Switch) return parsed;
  parsed.Texts = parseQuotedSegments(parsed.Text);
  for (const std::string& text : parsed.Texts) parsed.Segments.push_back(readSegment(text));
  return parsed;
}

std::string renameMembers(std::string_view command,
                          const std::map<std::string, std::string>& renamed) {
  std::string out;
  std::size_t copied = 0;
  // A quote byte never occurs inside a longer UTF-8 sequence, so segments are
  // found byte by byte, as parseQuotedSegments finds them.
  std::size_t open = std::string_view::npos;
  for (std::size_t pos = 0; pos < command.size(); ++pos) {
    if (command[pos] != '"') continue;
    if (open == std::string_view::npos) {
      open = pos + 1;
      continue;
    }
    for (std::string_view token : splitOnSpace(command.substr(open, pos - open))) {
      if (!startsWith(token, kIdPrefix)) continue;
      const std::size_t list =
          static_cast<std::size_t>(token.data() - command.data()) + kIdPrefix.size();
      out.append(command.substr(copied, list - copied));
      const std::vector<std::string> members = splitMembers(token.substr(kIdPrefix.size()));
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += '+';
        const auto to = renamed.find(members[i]);
        out += to == renamed.end() ? members[i] : to->second;
      }
      copied = list + token.size() - kIdPrefix.size();
    }
    open = std::string_view::npos;
  }
  out.append(command.substr(copied));
  return out;
}

}  // namespace tessaview
