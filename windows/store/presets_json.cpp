#include "windows/store/presets_json.h"

#include <utf8proc.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "windows/base/unicode.h"

namespace tessaview {
namespace {

void writeTextList(JsonWriter& w, const NullableList<std::string>& list) {
  if (!list) return w.null();
  w.beginArray();
  for (const std::string& text : *list) w.string(text);
  w.endArray();
}

void writeAliases(JsonWriter& w, const NullableMap& aliases) {
  if (!aliases) return w.null();
  w.beginObject();
  for (const auto& [id, name] : *aliases) {
    w.key(id);
    w.string(name);
  }
  w.endObject();
}

void writeMonitor(JsonWriter& w, const MonitorRecord& m) {
  w.beginObject();
  w.key("id");
  w.string(m.ID);
  w.key("label");
  w.string(m.Label);
  w.key("note");
  w.string(m.Note);
  w.key("icon");
  w.string(m.Icon);
  w.key("ignoredInSpace");
  w.boolean(m.IgnoredInSpace);
  w.endObject();
}

void writePreset(JsonWriter& w, const DisplayPreset& p) {
  w.beginObject();
  w.key("id");
  w.string(p.ID);
  w.key("name");
  w.string(p.Name);
  w.key("subtitle");
  w.string(p.Subtitle);
  w.key("icon");
  w.string(p.Icon);
  w.key("command");
  w.string(p.Command);
  w.endObject();
}

template <typename T>
void writeRecordList(JsonWriter& w, const NullableList<T>& list,
                     void (*writeRecord)(JsonWriter&, const T&)) {
  if (!list) return w.null();
  w.beginArray();
  for (const T& record : *list) writeRecord(w, record);
  w.endArray();
}

void writeFolder(JsonWriter& w, const MachineFolder& f) {
  w.beginObject();
  w.key("id");
  w.string(f.ID);
  w.key("name");
  w.string(f.Name);
  w.key("description");
  w.string(f.Description);
  w.key("signatureUUIDs");
  writeTextList(w, f.SignatureUUIDs);
  w.key("displayAliases");
  writeAliases(w, f.DisplayAliases);
  w.key("monitors");
  writeRecordList(w, f.Monitors, writeMonitor);
  w.key("presets");
  writeRecordList(w, f.Presets, writePreset);
  w.endObject();
}

// ---- Reading ----

// Repairs what the JSON parser would reject but the document's reading rules
// accept: each byte that is not part of valid UTF-8, and each \u escape of a
// surrogate that is not half of a pair, become U+FFFD. Returns false, leaving
// `out` alone, when the text needs no repair.
bool repairText(std::string_view text, std::string* out) {
  std::size_t copied = 0;
  bool repaired = false;
  const auto replace = [&](std::size_t pos, std::size_t width, std::string_view with) {
    if (!repaired) out->reserve(text.size() + 16);
    repaired = true;
    out->append(text.data() + copied, pos - copied);
    out->append(with);
    copied = pos + width;
  };
  const auto escapedUnit = [&](std::size_t pos) -> int {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      unit = unit * 16 + digit;
    }
    return unit;
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '\\') {
      const int unit = escapedUnit(pos);
      if (unit < 0xD800 || unit > 0xDFFF) {
        pos += 2;  // any other escape, surrogate-free \u escapes included
        continue;
      }
      const int next = escapedUnit(pos + 6);
      if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        pos += 12;
        continue;
      }
      replace(pos, 6, "\\ufffd");
      pos += 6;
    } else if (c < 0x80) {
      ++pos;
    } else {
      const DecodedRune r = decodeRune(text, pos);
      if (r.rune == kReplacementCharacter && r.width == 1) replace(pos, 1, "\xEF\xBF\xBD");
      pos += r.width;
    }
  }
  if (repaired) out->append(text.data() + copied, text.size() - copied);
  return repaired;
}

// A rune's simple case folding: the one rune that Unicode folds it to, or the
// rune itself.
char32_t foldRune(char32_t rune) {
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + ('a' - 'A') : rune;
  utf8proc_int32_t folded[4];
  int boundary = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(rune), folded, 4,
                                                     UTF8PROC_CASEFOLD, &boundary);
  return n == 1 ? static_cast<char32_t>(folded[0]) : rune;
}

// Letter-case-insensitive match of a document key against a field's name,
// rune by rune (so "FOLDERS" matches, and so does "ſubtitle" with its long s).
bool equalFold(std::string_view key, std::string_view name) {
  std::size_t k = 0;
  std::size_t n = 0;
  while (k < key.size() && n < name.size()) {
    const DecodedRune a = decodeRune(key, k);
    const DecodedRune b = decodeRune(name, n);
    k += a.width;
    n += b.width;
    if (a.rune != b.rune && foldRune(a.rune) != foldRune(b.rune)) return false;
  }
  return k == key.size() && n == name.size();
}

struct ApplyFields {
  std::string presetId;
  std::string command;
};

// Where the next JSON value goes.
enum class SlotKind {
  kSkip,  // an unknown member, or a value of the wrong type: read and dropped
  kInteger,
  kText,
  kFlag,
  kTextList,
  kAliases,
  kFolderList,
  kMonitorList,
  kPresetList,
  kRoot,
  kFolder,
  kMonitor,
  kPreset,
  kApply,
};

struct Slot {
  SlotKind kind = SlotKind::kSkip;
  void* field = nullptr;
  std::string_view name;  // the member's key, for the failure reason
};

template <typename T>
T& fieldOf(const Slot& slot) {
  return *static_cast<T*>(slot.field);
}

const char* expectedOf(SlotKind kind) {
  switch (kind) {
    case SlotKind::kInteger:
      return "an integer";
    case SlotKind::kText:
      return "a text";
    case SlotKind::kFlag:
      return "true or false";
    case SlotKind::kAliases:
      return "an object of texts";
    case SlotKind::kTextList:
    case SlotKind::kFolderList:
    case SlotKind::kMonitorList:
    case SlotKind::kPresetList:
      return "a list";
    default:
      return "an object";
  }
}

Slot matchField(std::string_view key, std::initializer_list<Slot> fields) {
  for (const Slot& f : fields) {
    if (key == f.name) return f;
  }
  for (const Slot& f : fields) {
    if (equalFold(key, f.name)) return f;
  }
  return {};
}

// Deepest nesting of objects and lists that is read. Each open level costs a
// frame here, so without a limit a text of brackets costs many times its size;
// no document comes near it.
constexpr std::size_t kMaxNesting = 10000;
constexpr char kTooDeep[] = "the document is nested too deeply";

// Receives the parser's events and fills the records in place, so a document
// of any size is read without an intermediate tree.
struct DocumentReader {
  struct Frame {
    Slot container;  // the object, array or alias map being filled
    Slot next;       // in an object: where the value of the last key goes
  };

  Slot top;
  std::vector<Frame> frames;
  std::string syntaxError;
  std::string typeError;  // the first one; reading goes on after it

  explicit DocumentReader(Slot document) : top(document) {}

  Slot takeSlot() {
    if (frames.empty()) return top;
    Frame& f = frames.back();
    const Slot& c = f.container;
    switch (c.kind) {
      case SlotKind::kTextList: {
        auto& list = *fieldOf<NullableList<std::string>>(c);
        list.emplace_back();
        return {SlotKind::kText, &list.back(), c.name};
      }
      case SlotKind::kFolderList: {
        auto& list = *fieldOf<NullableList<MachineFolder>>(c);
        list.emplace_back();
        return {SlotKind::kFolder, &list.back(), c.name};
      }
      case SlotKind::kMonitorList: {
        auto& list = *fieldOf<NullableList<MonitorRecord>>(c);
        list.emplace_back();
        return {SlotKind::kMonitor, &list.back(), c.name};
      }
      case SlotKind::kPresetList: {
        auto& list = *fieldOf<NullableList<DisplayPreset>>(c);
        list.emplace_back();
        return {SlotKind::kPreset, &list.back(), c.name};
      }
      case SlotKind::kSkip:
        return {};
      default: {
        Slot s = f.next;
        f.next = {};
        return s;
      }
    }
  }

  void mismatch(const Slot& slot, const char* found) {
    if (slot.kind == SlotKind::kSkip || !typeError.empty()) return;
    if (slot.name.empty()) {
      typeError = std::string("the document should be ") + expectedOf(slot.kind) + ", not " + found;
    } else {
      typeError = "\"" + std::string(slot.name) + "\" should be " + expectedOf(slot.kind) +
                  ", not " + found;
    }
  }

  bool null() {
    const Slot s = takeSlot();
    switch (s.kind) {
      case SlotKind::kTextList:
        fieldOf<NullableList<std::string>>(s).reset();
        break;
      case SlotKind::kAliases:
        fieldOf<NullableMap>(s).reset();
        break;
      case SlotKind::kFolderList:
        fieldOf<NullableList<MachineFolder>>(s).reset();
        break;
      case SlotKind::kMonitorList:
        fieldOf<NullableList<MonitorRecord>>(s).reset();
        break;
      case SlotKind::kPresetList:
        fieldOf<NullableList<DisplayPreset>>(s).reset();
        break;
      default:
        break;  // a null leaves texts, flags, numbers and records as they are
    }
    return true;
  }

  bool boolean(bool value) {
    const Slot s = takeSlot();
    if (s.kind == SlotKind::kFlag) {
      fieldOf<bool>(s) = value;
    } else {
      mismatch(s, "true or false");
    }
    return true;
  }

  bool number_integer(std::int64_t value) {
    const Slot s = takeSlot();
    if (s.kind == SlotKind::kInteger) {
      fieldOf<std::int64_t>(s) = value;
    } else {
      mismatch(s, "a number");
    }
    return true;
  }

  bool number_unsigned(std::uint64_t value) {
    const Slot s = takeSlot();
    if (s.kind == SlotKind::kInteger &&
        value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fieldOf<std::int64_t>(s) = static_cast<std::int64_t>(value);
    } else {
      mismatch(s, s.kind == SlotKind::kInteger ? "a number beyond its range" : "a number");
    }
    return true;
  }

  bool number_float(double, const std::string&) {
    const Slot s = takeSlot();
    mismatch(s, s.kind == SlotKind::kInteger ? "a number with a fraction or exponent" : "a number");
    return true;
  }

  bool string(std::string& value) {
    const Slot s = takeSlot();
    if (s.kind == SlotKind::kText) {
      fieldOf<std::string>(s) = std::move(value);
    } else {
      mismatch(s, "a text");
    }
    return true;
  }

  bool binary(nlohmann::json::binary_t&) { return true; }  // JSON text has none

  // Stops the parser at the first level beyond the limit.
  bool openLevel() {
    if (frames.size() < kMaxNesting) return true;
    syntaxError = kTooDeep;
    return false;
  }

  bool start_object(std::size_t) {
    if (!openLevel()) return false;
    Slot s = takeSlot();
    switch (s.kind) {
      case SlotKind::kAliases:
        fieldOf<NullableMap>(s).emplace();
        break;
      case SlotKind::kRoot:
      case SlotKind::kFolder:
      case SlotKind::kMonitor:
      case SlotKind::kPreset:
      case SlotKind::kApply:
        break;
      default:
        mismatch(s, "an object");
        s = {};
    }
    frames.push_back({s, {}});
    return true;
  }

  bool start_array(std::size_t) {
    if (!openLevel()) return false;
    Slot s = takeSlot();
    switch (s.kind) {
      case SlotKind::kTextList:
        fieldOf<NullableList<std::string>>(s).emplace();
        break;
      case SlotKind::kFolderList:
        fieldOf<NullableList<MachineFolder>>(s).emplace();
        break;
      case SlotKind::kMonitorList:
        fieldOf<NullableList<MonitorRecord>>(s).emplace();
        break;
      case SlotKind::kPresetList:
        fieldOf<NullableList<DisplayPreset>>(s).emplace();
        break;
      default:
        mismatch(s, "a list");
        s = {};
    }
    frames.push_back({s, {}});
    return true;
  }

  bool end_object() {
    frames.pop_back();
    return true;
  }

  bool end_array() {
    frames.pop_back();
    return true;
  }

  bool key(std::string& key) {
    Frame& f = frames.back();
    const Slot& c = f.container;
    switch (c.kind) {
      case SlotKind::kAliases: {
        std::string& name = (*fieldOf<NullableMap>(c))[key];
        name.clear();  // a later duplicate replaces the earlier entry, even with null
        f.next = {SlotKind::kText, &name, c.name};
        break;
      }
      case SlotKind::kRoot: {
        auto& r = fieldOf<PresetsRoot>(c);
        f.next = matchField(key, {{SlotKind::kInteger, &r.Version, "version"},
                                  {SlotKind::kText, &r.SelectedFolderID, "selectedFolderID"},
                                  {SlotKind::kText, &r.LastAppliedPresetID, "lastAppliedPresetID"},
                                  {SlotKind::kFolderList, &r.Folders, "folders"}});
        break;
      }
      case SlotKind::kFolder: {
        auto& m = fieldOf<MachineFolder>(c);
        f.next = matchField(key, {{SlotKind::kText, &m.ID, "id"},
                                  {SlotKind::kText, &m.Name, "name"},
                                  {SlotKind::kText, &m.Description, "description"},
                                  {SlotKind::kTextList, &m.SignatureUUIDs, "signatureUUIDs"},
                                  {SlotKind::kAliases, &m.DisplayAliases, "displayAliases"},
                                  {SlotKind::kMonitorList, &m.Monitors, "monitors"},
                                  {SlotKind::kPresetList, &m.Presets, "presets"}});
        break;
      }
      case SlotKind::kMonitor: {
        auto& m = fieldOf<MonitorRecord>(c);
        f.next = matchField(key, {{SlotKind::kText, &m.ID, "id"},
                                  {SlotKind::kText, &m.Label, "label"},
                                  {SlotKind::kText, &m.Note, "note"},
                                  {SlotKind::kText, &m.Icon, "icon"},
                                  {SlotKind::kFlag, &m.IgnoredInSpace, "ignoredInSpace"}});
        break;
      }
      case SlotKind::kPreset: {
        auto& p = fieldOf<DisplayPreset>(c);
        f.next = matchField(key, {{SlotKind::kText, &p.ID, "id"},
                                  {SlotKind::kText, &p.Name, "name"},
                                  {SlotKind::kText, &p.Subtitle, "subtitle"},
                                  {SlotKind::kText, &p.Icon, "icon"},
                                  {SlotKind::kText, &p.Command, "command"}});
        break;
      }
      case SlotKind::kApply: {
        auto& a = fieldOf<ApplyFields>(c);
        f.next = matchField(key, {{SlotKind::kText, &a.presetId, "presetId"},
                                  {SlotKind::kText, &a.command, "command"}});
        break;
      }
      default:
        break;  // inside a skipped value
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The library's message starts with its own error code in brackets.
    const std::string_view what = e.what();
    const std::size_t end = what.find("] ");
    syntaxError = "invalid JSON: ";
    syntaxError += end == std::string_view::npos ? what : what.substr(end + 2);
    return false;
  }
};

// Runs the reader over `text`. A syntax error wins over a type error, as the
// whole value is checked before any member counts.
Status readDocument(std::string_view text, JsonInput input, DocumentReader& reader) {
  // The parser would skip a byte-order mark; JSON text has none.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    reader.syntaxError = "invalid JSON: a byte-order mark before the value";
    return Status::InvalidArgument(reader.syntaxError);
  }
  // The parser takes a NUL byte for the end of the input, which would let
  // whatever follows one pass unread. JSON text has none outside a value's
  // texts, and inside them it must be escaped.
  if (input == JsonInput::kWholeText && text.find('\0') != std::string_view::npos) {
    reader.syntaxError = "invalid JSON: a NUL byte at offset " + std::to_string(text.find('\0'));
    return Status::InvalidArgument(reader.syntaxError);
  }
  std::string repaired;
  if (repairText(text, &repaired)) text = repaired;
  const bool parsed = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &reader,
                                                nlohmann::json::input_format_t::json,
                                                input == JsonInput::kWholeText);
  if (!parsed) {
    return Status::InvalidArgument(reader.syntaxError.empty() ? "invalid JSON"
                                                              : reader.syntaxError);
  }
  if (!reader.typeError.empty()) return Status::InvalidArgument(reader.typeError);
  return Status::OK();
}

}  // namespace

void writePresetsRoot(JsonWriter& w, const PresetsRoot& root) {
  w.beginObject();
  w.key("version");
  w.integer(root.Version);
  w.key("selectedFolderID");
  w.string(root.SelectedFolderID);
  if (!root.LastAppliedPresetID.empty()) {
    w.key("lastAppliedPresetID");
    w.string(root.LastAppliedPresetID);
  }
  w.key("folders");
  writeRecordList(w, root.Folders, writeFolder);
  w.endObject();
}

std::string encodePresetsFile(const PresetsRoot& root) {
  JsonWriter writer(JsonLayout::kIndented);
  writePresetsRoot(writer, root);
  return writer.take();
}

Status decodePresetsRoot(std::string_view text, JsonInput input, PresetsRoot* root) {
  PresetsRoot decoded;
  DocumentReader reader({SlotKind::kRoot, &decoded, {}});
  Status status = readDocument(text, input, reader);
  if (status.ok()) *root = std::move(decoded);
  return status;
}

Status decodeApplyRequest(std::string_view body, std::string* presetId, std::string* command) {
  ApplyFields fields;
  DocumentReader reader({SlotKind::kApply, &fields, {}});
  Status status = readDocument(body, JsonInput::kFirstValue, reader);
  if (reader.syntaxError.empty()) {
    *presetId = std::move(fields.presetId);
    *command = std::move(fields.command);
  }
  return status;
}

}  // namespace tessaview
