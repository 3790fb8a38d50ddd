/*
 * Implements the shared UTF-8 rules on top of one decoder, decodeRune. The scanning functions step
 * by its width, so an invalid byte advances by one and, when written out, becomes a single U+FFFD.
 * appendUtf8 is the encoder they share, and the UTF-16 conversions for Win32 use both. Only the
 * lower-casing of non-ASCII characters comes from utf8proc.
 */
#include "src/base/unicode.h"

#include <utf8proc.h>

#include <algorithm>

namespace tessaview {

DecodedRune decodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  // Bytes left from pos. continuation checks against this count, so a sequence cut off at the end
  // is invalid and nothing past the end is read.
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  const DecodedRune invalid{kReplacementCharacter, 1};
  const auto continuation = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads begin at 0xC2. Lone
  // continuation bytes 0x80-0xBF and leads above 0xF4 fall through to invalid.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!continuation(1)) return invalid;
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return invalid;
    const char32_t rune = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    // Example: E0 80 80 decodes to 0 and is rejected as overlong; ED A0 80 gives U+D800, a
    // surrogate.
    if (rune < 0x800 || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
    return {rune, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return invalid;
    const char32_t rune =
        ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    // Example: F4 90 80 80 would give 0x110000, which is above the Unicode range.
    if (rune < 0x10000 || rune > 0x10FFFF) return invalid;
    return {rune, 4};
  }
  return invalid;
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    if (r.rune < 0x20 || (r.rune >= 0x7F && r.rune <= 0x9F)) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      // Each escaped rune is below 0xA0, so both nibbles index kHex: U+001B becomes \x1b.
      out += kHex[r.rune >> 4];
      out += kHex[r.rune & 0xF];
    } else if (r.rune == kReplacementCharacter && r.width == 1) {
      // Width 1 marks an invalid byte. A real U+FFFD in the input has width 3 and is copied
      // unchanged.
      appendUtf8(out, kReplacementCharacter);
    } else {
      out.append(text.substr(pos, r.width));
    }
    pos += r.width;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t rune) {
  // Surrogates and values past U+10FFFF cannot be encoded and are written as U+FFFD. Example:
  // U+00E9 takes the two-byte branch and becomes C3 A9.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementCharacter;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    if (r.rune == kReplacementCharacter && r.width == 1) {
      appendUtf8(out, kReplacementCharacter);
    } else {
      out.append(text.substr(pos, r.width));
    }
    pos += r.width;
  }
  return out;
}

bool isUnicodeSpace(char32_t rune) {
  switch (rune) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedRune r = decodeRune(text, begin);
    if (!isUnicodeSpace(r.rune)) break;
    begin += r.width;
  }
  // Scan forwards to find where the trailing run of white space starts.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    pos += r.width;
    // end moves just past each non-space character, so after the loop it marks where the trailing
    // space begins: for "a b  " it stops after b.
    if (!isUnicodeSpace(r.rune)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> splitOnSpace(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos means the scan is between pieces; otherwise start is where the current piece began.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    if (isUnicodeSpace(r.rune)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += r.width;
  }
  // A piece that runs to the end has no white space after it to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view trimOptionalSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text that is empty or all spaces and tabs gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string toLowerSimple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    pos += r.width;
    if (r.rune < 0x80) {
      out += lowerAscii(static_cast<char>(r.rune));
    } else {
      appendUtf8(out,
                 static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune))));
    }
  }
  return out;
}

std::optional<WideText> toWide(std::string_view text) {
  WideText out;
  // UTF-16 never has more units than the UTF-8 text has bytes, so this reserve is enough.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    pos += r.width;
    if (r.rune == 0) return std::nullopt;
    if (r.rune >= 0x10000) {
      // Above U+FFFF the rune is split into a surrogate pair: U+1F600 gives v = 0xF600, then D83D
      // and DE00.
      const char32_t v = r.rune - 0x10000;
      out += static_cast<WideChar>(0xD800 + (v >> 10));
      out += static_cast<WideChar>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<WideChar>(r.rune);
    }
  }
  return out;
}

std::string fromWide(const WideChar* text, std::size_t capacity) {
  std::string out;
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
    // Casting through char16_t keeps the unit unsigned and 16 bits wide, whichever type WideChar
    // is.
    const char32_t unit = static_cast<char16_t>(text[i]);
    // The i + 1 < capacity check stops a high surrogate in the last unit from reading past the
    // buffer. D83D DE00 recombines to U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < capacity) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, unit);  // an unpaired surrogate becomes U+FFFD
  }
  return out;
}

std::string fromWide(const WideText& text) { return fromWide(text.data(), text.size()); }

void copyToField(std::string_view text, WideChar* field, std::size_t capacity) {
  const WideText wide = toWide(text).value_or(WideText());
  // One unit is kept for the terminating NUL: with capacity 4, "abcdef" is stored as "abc".
  const std::size_t n = std::min(wide.size(), capacity - 1);
  std::copy_n(wide.data(), n, field);
  field[n] = 0;
}

}  // namespace tessaview
