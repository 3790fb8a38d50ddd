// JsonWriter: builds JSON text in the program's one written form, either
// indented (the presets file) or compact (the HTTP answers).
#ifndef TESSAVIEW_STORE_JSON_WRITER_H_
#define TESSAVIEW_STORE_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaview {

enum class JsonLayout {
  // Every member and element on its own line, two spaces per level, "[]" and
  // "{}" for empty containers, no line break after the last closing bracket.
  kIndented,
  // No white space at all.
  kCompact,
};

// Appends `text` as a JSON string: quotes, backslash escapes for " \ and
// \b \t \n \f \r, \u00xx for the other controls and for < > &, \u2028 and
// \u2029 for the line and paragraph separators, and \ufffd for each byte that
// is not part of valid UTF-8.
void appendJsonString(std::string& out, std::string_view text);

// The caller supplies a well-formed sequence: inside an object every value is
// preceded by key(), and begin/end calls are balanced.
class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // Separator and line break owed before a new member or element.
  void beforeItem();
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newLine();

  const JsonLayout layout_;
  std::string out_;
  // Per open container: whether it has an item yet.
  std::vector<bool> hasItems_;
  // A key was written and its value is due.
  bool afterKey_ = false;
};

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_JSON_WRITER_H_
