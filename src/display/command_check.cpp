/*
 * Finds the mistakes in a preset command that readSegment and parseCommand would pass over, each
 * with a level, a message and the byte range it points at. checkCommand runs a one-use Checker:
 * run() settles the whole-command cases first (blank text, a switch word), then cuts the text at
 * its quotes, checks the words outside them and every segment's tokens, and finally orders the
 * problems by offset. A slip of the keyboard is matched by edit distance against fixed word lists
 * to offer a suggestion.
 */
#include "src/display/command_check.h"

#include <algorithm>
#include <utility>

#include "src/base/unicode.h"
#include "src/display/command.h"

namespace tessaview {
namespace {

using Level = CommandProblem::Level;

// The words a quoted segment may hold, each followed by ":" and its value.
constexpr std::string_view kWords[] = {"id",     "res",    "hz",      "color_depth", "scaling",
                                       "origin", "degree", "enabled", "mode",        "quiet"};
// The seven words switchCommandMode accepts, used here only as candidates for a suggestion; a word
// added there needs adding here too, or its misspellings go unsuggested.
constexpr std::string_view kSwitchWords[] = {
    "@win:clone",          "@win:extend",         "@win:external",        "@win:internal",
    "@dynamic:extend_all", "@dynamic:mirror_all", "@dynamic:laptop_only",
};
constexpr char kWordList[] =
    "id:, res:, hz:, color_depth:, scaling:, origin:, degree:, enabled:, mode:, quiet:";
constexpr char kForms[] =
    "write a switch command such as @win:extend, or quoted segments such as "
    "\"id:<display> origin:(0,0)\"";

// Levenshtein distance, which is small for a misspelling.
std::size_t distance(std::string_view a, std::string_view b) {
  // One rolling row of the edit table, where row[j] is the distance from the first i letters of a
  // to the first j of b; "orgin" against "origin" ends at 1, one inserted i.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal carries the old row[j-1], the cost for both prefixes one letter shorter, before
    // this step overwrites it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The candidate closest to `written`, letter case aside, when it is near
// enough to be a slip of the keyboard; else empty.
template <std::size_t N>
std::string_view nearest(std::string_view written, const std::string_view (&candidates)[N]) {
  std::string lower(written);
  std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
  std::string_view best;
  std::size_t bestDistance = 3;
  for (std::string_view candidate : candidates) {
    const std::size_t d = distance(lower, candidate);
    // Only distances 0 to 2 can win, and half the candidate's length bounds them further: for id,
    // hz and res only an exact match once lowered qualifies ("ID" gives id, "ix" nothing), while
    // origin accepts two slips. On a tie the earlier candidate stays.
    if (d < bestDistance && d < std::max<std::size_t>(candidate.size() / 2, 1)) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and one or more digits from `pos`; false when there are none.
bool skipInteger(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t digits = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  return pos > digits;
}

// "(x,y)" with two whole numbers and nothing more.
bool isOriginValue(std::string_view value) {
  std::size_t pos = 0;
  // Walks "(1920,0)": an opening parenthesis, a number, a comma, a number, then exactly one
  // closing parenthesis as the last byte, so "(1920,0" and "(1920,0))" fail even though
  // readSegment would keep what it scanned of them.
  if (value.empty() || value[pos++] != '(') return false;
  if (!skipInteger(value, pos) || pos >= value.size() || value[pos++] != ',') return false;
  if (!skipInteger(value, pos)) return false;
  return pos + 1 == value.size() && value[pos] == ')';
}

bool isKnownWord(std::string_view word) {
  // The executor reads "enabled:false" in any letter case.
  if (equalIgnoringAsciiCase(word, "enabled")) return true;
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

class Checker {
 public:
  // Either pointer may be null: a null knownIds turns off the member check, a null seenNames only
  // the naming of monitors not connected. Only a view of the text is kept, so it must outlive the
  // Checker.
  Checker(std::string_view command, const std::set<std::string>* knownIds,
          const std::map<std::string, std::string>* seenNames)
      : command_(command), knownIds_(knownIds), seenNames_(seenNames) {}

  std::vector<CommandProblem> run() {
    if (trimSpace(command_).empty()) {
      add(Level::kError, std::string("The command is empty: ") + kForms, 0, 0);
      return problems_;
    }
    if (switchCommandMode(command_)) return problems_;
    const QuotedParts parts = splitQuotes(command_);
    // Without a closed pair of quotes nothing can be checked word by word; only the first word is
    // compared with what it may have been meant as.
    if (parts.Segments.empty()) {
      noSegment();
    } else {
      for (std::size_t i = 0; i < parts.Outside.size(); ++i) checkOutside(parts.Outside[i], i == 0);
      for (std::string_view segment : parts.Segments) checkSegment(segment);
    }
    // Unclosed is a null view when every quote was closed, so this error can stand alongside
    // noSegment's.
    if (parts.Unclosed.data() != nullptr) {
      add(Level::kError, "A quote is not closed: the text after it is left out", parts.Unclosed);
    }
    // Stable, so problems at one offset keep the order they were found in, and whole-command
    // errors at offset 0 come first.
    std::stable_sort(
        problems_.begin(), problems_.end(),
        [](const CommandProblem& a, const CommandProblem& b) { return a.start < b.start; });
    return problems_;
  }

 private:
  void add(Level level, std::string message, std::size_t start, std::size_t length) {
    problems_.push_back({level, std::move(message), start, length});
  }
  // The offset comes from pointer subtraction, so part must be a view into command_, never into a
  // copy.
  void add(Level level, std::string message, std::string_view part) {
    add(level, std::move(message), static_cast<std::size_t>(part.data() - command_.data()),
        part.size());
  }

  void noSegment() {
    const std::vector<std::string_view> words = splitOnSpace(command_);
    std::string message = "No quoted segment and no switch command: ";
    std::string_view suggestion;
    if (!words.empty()) {
      // A near switch word is preferred; displayplacer is tried only when the first word is not
      // exactly it, so "displayplacer" alone gets the general hint.
      suggestion = nearest(words[0], kSwitchWords);
      if (suggestion.empty() && words[0] != kLeadingWord) {
        const std::string_view leading[] = {kLeadingWord};
        suggestion = nearest(words[0], leading);
      }
    }
    if (!suggestion.empty()) {
      message += "did you mean " + std::string(suggestion) + "?";
      add(Level::kError, message, words[0]);
    } else {
      add(Level::kError, message + kForms, 0, 0);
    }
  }

  void checkOutside(std::string_view chunk, bool beforeFirstQuote) {
    const std::vector<std::string_view> words = splitOnSpace(chunk);
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Allowed only as the very first word before the first quote; displayplacer anywhere else is
      // an error like any other word.
      if (beforeFirstQuote && i == 0 && words[i] == kLeadingWord) continue;
      std::string message =
          std::string(words[i]) + " stands outside the quotes, where only displayplacer may stand";
      const std::string_view leading[] = {kLeadingWord};
      if (beforeFirstQuote && i == 0 && !nearest(words[i], leading).empty()) {
        message += "; did you mean displayplacer?";
      }
      add(Level::kError, message, words[i]);
    }
  }

  void checkSegment(std::string_view segment) {
    for (std::string_view token : splitOnSpace(segment)) {
      const std::size_t colon = token.find(':');
      const std::string_view word = token.substr(0, colon);
      if (colon == std::string_view::npos || !isKnownWord(word)) {
        // A token without a colon is reported whole; otherwise the word with its colon is named,
        // so "orgin:x" yields a suggestion of origin:.
        unknownWord(token, colon == std::string_view::npos ? token : token.substr(0, colon + 1));
        continue;
      }
      const std::string_view value = token.substr(colon + 1);
      if (word == "origin" && !isOriginValue(value)) {
        add(Level::kError, "The origin must be two whole numbers, as in origin:(1920,0)", token);
      } else if (word == "id" && knownIds_ != nullptr) {
        checkMembers(value);
      }
    }
  }

  void unknownWord(std::string_view token, std::string_view written) {
    std::string_view bare = written;
    if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
    const std::string_view suggestion = nearest(bare, kWords);
    std::string message = "Unknown word " + std::string(written);
    if (!suggestion.empty()) {
      message += " — did you mean " + std::string(suggestion) + ":?";
    } else {
      message += std::string(" — the words are ") + kWordList;
    }
    add(Level::kError, message, token);
  }

  void checkMembers(std::string_view list) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t plus = list.find('+', start);
      // For the last member plus is npos, and substr clamps the overflowing length to the rest of
      // the list.
      const std::string_view member = list.substr(start, plus - start);
      // Empty members, as in "a++b", raise nothing. An unknown member is only a warning, and a
      // monitor the record has seen is named by its recorded name.
      if (!member.empty() && knownIds_->count(std::string(member)) == 0) {
        std::string what = " is no connected display and no monitor of a space";
        if (seenNames_ != nullptr) {
          const auto seen = seenNames_->find(std::string(member));
          if (seen != seenNames_->end()) what = " is " + seen->second + " (not connected)";
        }
        add(Level::kWarning, std::string(member) + what + "; it may be connected later", member);
      }
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }

  std::string_view command_;
  const std::set<std::string>* knownIds_;
  const std::map<std::string, std::string>* seenNames_;
  std::vector<CommandProblem> problems_;
};

}  // namespace

std::vector<CommandProblem> checkCommand(std::string_view command,
                                         const std::set<std::string>* knownIds,
                                         const std::map<std::string, std::string>* seenNames) {
  return Checker(command, knownIds, seenNames).run();
}

}  // namespace tessaview
