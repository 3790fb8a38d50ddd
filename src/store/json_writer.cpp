/*
 * Builds JSON text by hand. appendJsonString escapes a string, and JsonWriter keeps one flag per
 * open container in hasItems_ so that each new item knows whether a comma is owed, while afterKey_
 * lets the value written right after key() join that key's item without another separator. Calls
 * must come in well-formed order, since close() reads and pops hasItems_.back() of the matching
 * begin call.
 */
#include "src/store/json_writer.h"

#include "src/base/unicode.h"

namespace tessaview {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char32_t rune) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(rune >> shift) & 0xF];
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy the longest run that needs no escape in one piece.
    std::size_t run = pos;
    while (run < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[run]);
      // A run stops at controls, at every non-ASCII byte (which then goes through decodeRune), and
      // at the characters that are always escaped.
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
        break;
      }
      ++run;
    }
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == text.size()) break;

    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      const DecodedRune r = decodeRune(text, pos);
      // decodeRune reports a byte outside valid UTF-8 as the replacement character with width 1,
      // so only that byte is consumed and the next one is tried afresh; a real U+FFFD in the text
      // has width 3 and is copied unchanged.
      if (r.rune == kReplacementCharacter && r.width == 1) {
        out += "\\ufffd";
      } else if (r.rune == 0x2028 || r.rune == 0x2029) {
        appendUnicodeEscape(out, r.rune);
      } else {
        out.append(text.data() + pos, r.width);
      }
      pos += r.width;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        appendUnicodeEscape(out, c);
        break;
    }
    ++pos;
  }
  out += '"';
}

JsonWriter::JsonWriter(JsonLayout layout) : layout_(layout) {}

void JsonWriter::newLine() {
  out_ += '\n';
  // Indents by the depth at the moment of the call; close() pops first, so a closing bracket lines
  // up with its opener.
  out_.append(2 * hasItems_.size(), ' ');
}

void JsonWriter::beforeItem() {
  // A top-level value takes no separator and no line break.
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_ += ',';
  hasItems_.back() = true;
  if (layout_ == JsonLayout::kIndented) newLine();
}

void JsonWriter::beforeValue() {
  // The value after a key belongs to the key's item, so its comma and line break were already
  // written by key().
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  beforeItem();
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_ += bracket;
  hasItems_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool hadItems = hasItems_.back();
  hasItems_.pop_back();
  // A container that never got an item closes on its own line as "[]" or "{}".
  if (hadItems && layout_ == JsonLayout::kIndented) newLine();
  out_ += bracket;
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(std::string_view name) {
  beforeItem();
  appendJsonString(out_, name);
  out_ += layout_ == JsonLayout::kIndented ? ": " : ":";
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
}

void JsonWriter::integer(std::int64_t value) {
  beforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

}  // namespace tessaview
