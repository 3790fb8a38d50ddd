// UTF-8 text helpers with the rules the whole program shares: a byte that is
// not part of valid UTF-8 counts as U+FFFD; white space is Unicode's; letter
// case is folded by the simple lower-case mapping.
#ifndef TESSAVIEW_BASE_UNICODE_H_
#define TESSAVIEW_BASE_UNICODE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaview {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t width;  // bytes consumed: 1 for an invalid byte
};

// Decodes the character starting at text[pos] (pos < text.size()). Overlong
// forms, surrogates and values above U+10FFFF are invalid: U+FFFD, width 1.
DecodedRune decodeRune(std::string_view text, std::size_t pos);

void appendUtf8(std::string& out, char32_t rune);

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// The text with every control character (C0, line feed and carriage return
// included, DEL and C1) written as "\x" and two lower-case hex digits (U+009B
// as "\x9b"), and each invalid byte as U+FFFD: a value from outside put in a
// console message can neither end its line nor drive the terminal.
std::string escapeControls(std::string_view text);

// Unicode white space: \t \n \v \f \r, space, U+0085, U+00A0 and the other
// White_Space characters.
bool isUnicodeSpace(char32_t rune);

// The text without white space at either end.
std::string_view trimSpace(std::string_view text);

// The pieces between runs of white space; never an empty piece.
std::vector<std::string_view> splitOnSpace(std::string_view text);

// Each character by its simple lower-case mapping; invalid bytes become U+FFFD.
std::string toLowerSimple(std::string_view text);

// The ASCII letters A-Z as a-z; every other byte as it is.
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the texts are equal when the ASCII letters A-Z are taken as a-z and
// nothing else is: for protocol words such as HTTP's header names.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// The text without HTTP's optional white space (spaces and tabs) at either
// end; other white space stays.
std::string_view trimOptionalSpace(std::string_view text);

// A UTF-16 code unit as the Win32 wide functions take it.
#ifdef _WIN32
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif
using WideText = std::basic_string<WideChar>;

// The text as UTF-16 for a Win32 call (invalid bytes as U+FFFD). Nothing when
// it holds a NUL, which Win32 would take for the end of the text.
std::optional<WideText> toWide(std::string_view text);

// The UTF-16 text up to its first NUL (or `capacity` units) as UTF-8;
// unpaired surrogates become U+FFFD.
std::string fromWide(const WideChar* text, std::size_t capacity);
std::string fromWide(const WideText& text);

// The text as UTF-16 in a fixed-size Win32 text field: cut to fit, always
// NUL-terminated, empty when toWide gives nothing.
void copyToField(std::string_view text, WideChar* field, std::size_t capacity);
template <std::size_t N>
void copyToField(WideChar (&field)[N], std::string_view text) {
  copyToField(text, field, N);
}

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_UNICODE_H_
