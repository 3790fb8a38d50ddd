#include "src/store/presets_json.h"

#include <utf8proc.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

#include "src/base/unicode.h"
#include "src/display/connected_display.h"
#include "src/display/plan.h"

namespace tessaview {
namespace {

// ---- The records' members ----

// Whether a member is written while it is empty.
enum class WhenEmpty {
  kWritten,
  kLeftOut,  // for a text member: no key at all while the text is empty
};

// One member of a record in its JSON form: the key and the member it fills.
// The member's type decides how it is read and written. Each record has one
// table of these, in the order in which its members are written, and the
// reader and the writer both go by it.
template <typename Record>
struct JsonField {
  std::string_view key;
  std::variant<std::int64_t Record::*, bool Record::*, std::string Record::*,
               NullableList<std::string> Record::*, NullableMap Record::*,
               NullableList<MachineFolder> Record::*, NullableList<MonitorRecord> Record::*,
               NullableList<DisplayPreset> Record::*, std::optional<std::int64_t> Record::*>
      member;
  WhenEmpty whenEmpty = WhenEmpty::kWritten;
};

constexpr JsonField<PresetsRoot> kRootFields[] = {
    {"version", &PresetsRoot::Version},
    {"selectedFolderID", &PresetsRoot::SelectedFolderID},
    {"lastAppliedPresetID", &PresetsRoot::LastAppliedPresetID, WhenEmpty::kLeftOut},
    {"folders", &PresetsRoot::Folders},
};

constexpr JsonField<MachineFolder> kFolderFields[] = {
    {"id", &MachineFolder::ID},
    {"name", &MachineFolder::Name},
    {"description", &MachineFolder::Description},
    {"signatureUUIDs", &MachineFolder::SignatureUUIDs},
    {"displayAliases", &MachineFolder::DisplayAliases},
    {"monitors", &MachineFolder::Monitors},
    {"presets", &MachineFolder::Presets},
    {"autoApply", &MachineFolder::AutoApply, WhenEmpty::kLeftOut},
};

constexpr JsonField<MonitorRecord> kMonitorFields[] = {
    {"id", &MonitorRecord::ID},
    {"label", &MonitorRecord::Label},
    {"note", &MonitorRecord::Note},
    {"icon", &MonitorRecord::Icon},
    {"ignoredInSpace", &MonitorRecord::IgnoredInSpace},
};

constexpr JsonField<DisplayPreset> kPresetFields[] = {
    {"id", &DisplayPreset::ID},
    {"name", &DisplayPreset::Name},
    {"subtitle", &DisplayPreset::Subtitle},
    {"icon", &DisplayPreset::Icon},
    {"command", &DisplayPreset::Command},
    {"hotkey", &DisplayPreset::Hotkey, WhenEmpty::kLeftOut},
};

constexpr JsonField<ConnectedDisplay> kConnectedDisplayFields[] = {
    {"id", &ConnectedDisplay::ID},
    {"deviceName", &ConnectedDisplay::DeviceName},
    {"name", &ConnectedDisplay::Name},
    {"resolution", &ConnectedDisplay::Resolution},
    {"width", &ConnectedDisplay::Width},
    {"height", &ConnectedDisplay::Height},
    {"hz", &ConnectedDisplay::Hz},
    {"originX", &ConnectedDisplay::OriginX},
    {"originY", &ConnectedDisplay::OriginY},
    {"enabled", &ConnectedDisplay::Enabled},
    {"isMain", &ConnectedDisplay::IsMain},
    {"isMirrored", &ConnectedDisplay::IsMirrored},
    {"isBuiltIn", &ConnectedDisplay::IsBuiltIn},
    {"modes", &ConnectedDisplay::Modes},
    {"degrees", &ConnectedDisplay::Degrees},
    {"identity", &ConnectedDisplay::Identity},
    {"adapter", &ConnectedDisplay::Adapter},
};

constexpr JsonField<PlannedChange> kPlannedChangeFields[] = {
    {"id", &PlannedChange::ID},           {"deviceName", &PlannedChange::DeviceName},
    {"name", &PlannedChange::Name},       {"enabled", &PlannedChange::Enabled},
    {"originX", &PlannedChange::OriginX}, {"originY", &PlannedChange::OriginY},
    {"width", &PlannedChange::Width},     {"height", &PlannedChange::Height},
    {"primary", &PlannedChange::Primary},
};

constexpr JsonField<ApplyRequest> kApplyFields[] = {
    {"presetId", &ApplyRequest::presetId},
    {"command", &ApplyRequest::command},
    {"revertAfter", &ApplyRequest::revertAfter},
    {"askToKeep", &ApplyRequest::askToKeep},
};

constexpr JsonField<PendingRevertRecord> kPendingRevertFields[] = {
    {"command", &PendingRevertRecord::command},
    {"lastAppliedPresetID", &PendingRevertRecord::lastAppliedPresetID},
    {"deadline", &PendingRevertRecord::deadline},
    {"processId", &PendingRevertRecord::processId},
};

constexpr JsonField<PlanRequest> kPlanFields[] = {
    {"command", &PlanRequest::command},
};

constexpr JsonField<KeepRequest> kKeepFields[] = {
    {"keep", &KeepRequest::keep},
};

constexpr JsonField<MatchRequest> kMatchFields[] = {
    {"spaceID", &MatchRequest::spaceID},
    {"pairs", &MatchRequest::pairs},
};

// ---- Writing ----

void writeValue(JsonWriter& w, std::int64_t value) { w.integer(value); }
void writeValue(JsonWriter& w, bool value) { w.boolean(value); }
void writeValue(JsonWriter& w, const std::string& text) { w.string(text); }
void writeValue(JsonWriter& w, const std::optional<std::int64_t>& value) {
  if (!value) return w.null();
  w.integer(*value);
}

void writeValue(JsonWriter& w, const NullableMap& aliases) {
  if (!aliases) return w.null();
  w.beginObject();
  for (const auto& [id, name] : *aliases) {
    w.key(id);
    w.string(name);
  }
  w.endObject();
}

void writeValue(JsonWriter& w, const MachineFolder& folder);
void writeValue(JsonWriter& w, const MonitorRecord& monitor);
void writeValue(JsonWriter& w, const DisplayPreset& preset);

template <typename T>
void writeValue(JsonWriter& w, const NullableList<T>& list) {
  if (!list) return w.null();
  w.beginArray();
  for (const T& item : *list) writeValue(w, item);
  w.endArray();
}

template <typename Record, std::size_t N>
void writeRecord(JsonWriter& w, const Record& record, const JsonField<Record> (&fields)[N]) {
  w.beginObject();
  for (const JsonField<Record>& field : fields) {
    if (field.whenEmpty == WhenEmpty::kLeftOut &&
        (record.*std::get<std::string Record::*>(field.member)).empty()) {
      continue;
    }
    w.key(field.key);
    std::visit([&](auto member) { writeValue(w, record.*member); }, field.member);
  }
  w.endObject();
}

void writeValue(JsonWriter& w, const MachineFolder& folder) {
  writeRecord(w, folder, kFolderFields);
}

void writeValue(JsonWriter& w, const MonitorRecord& monitor) {
  writeRecord(w, monitor, kMonitorFields);
}

void writeValue(JsonWriter& w, const DisplayPreset& preset) {
  writeRecord(w, preset, kPresetFields);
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

// Where the next JSON value goes.
enum class SlotKind {
  kSkip,  // an unknown member, or a value of the wrong type: read and dropped
  kInteger,
  kOptionalInteger,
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
  kPlan,
  kKeep,
  kMatch,
  kPendingRevert,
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
    case SlotKind::kOptionalInteger:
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

SlotKind kindOf(const std::int64_t&) { return SlotKind::kInteger; }
SlotKind kindOf(const std::optional<std::int64_t>&) { return SlotKind::kOptionalInteger; }
SlotKind kindOf(const bool&) { return SlotKind::kFlag; }
SlotKind kindOf(const std::string&) { return SlotKind::kText; }
SlotKind kindOf(const NullableList<std::string>&) { return SlotKind::kTextList; }
SlotKind kindOf(const NullableMap&) { return SlotKind::kAliases; }
SlotKind kindOf(const NullableList<MachineFolder>&) { return SlotKind::kFolderList; }
SlotKind kindOf(const NullableList<MonitorRecord>&) { return SlotKind::kMonitorList; }
SlotKind kindOf(const NullableList<DisplayPreset>&) { return SlotKind::kPresetList; }

// Where the value of the record's member goes.
template <typename Record>
Slot slotOf(Record& record, const JsonField<Record>& field) {
  return std::visit(
      [&](auto member) {
        auto& value = record.*member;
        return Slot{kindOf(value), &value, field.key};
      },
      field.member);
}

// The index in `keys` of the one that `key` names, exactly or else regardless
// of letter case; `count` when none does. One function for all records rather
// than a copy per record: with the copies the compiler stopped inlining the
// parser's own text loop, and reading got a sixth slower.
std::size_t matchKey(std::string_view key, const std::string_view* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (key == keys[i]) return i;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (equalFold(key, keys[i])) return i;
  }
  return count;
}

// The slot of the record's member that `key` names, or a skip when none does.
template <typename Record, std::size_t N>
Slot matchField(std::string_view key, Record& record, const JsonField<Record> (&fields)[N]) {
  std::string_view keys[N];
  for (std::size_t i = 0; i < N; ++i) keys[i] = fields[i].key;
  const std::size_t i = matchKey(key, keys, N);
  return i == N ? Slot{} : slotOf(record, fields[i]);
}

// Deepest nesting of objects and lists that is read. Each open level costs a
// frame here, so without a limit a text of brackets costs many times its size;
// no document comes near it.
constexpr std::size_t kMaxNesting = 10000;
constexpr char kTooDeep[] = "the document is nested too deeply";

// The parser keeps every byte read since the last text or number began, so
// a long stretch of brackets, commas, literals and white space (a flat list
// of empty lists) costs it up to twice its length. No document holds a
// stretch near this long.
constexpr std::size_t kMaxStretch = 1024 * 1024;
constexpr char kTooLongStretch[] =
    "the document holds too long a stretch without a text or a number";

// Why the parser is not to read `text`: nesting over the limit or too long a
// stretch without a text or a number, found before any of it is parsed;
// nullptr when neither. With `firstValueOnly`, what follows the first value
// is not looked at.
const char* costlyText(std::string_view text, bool firstValueOnly) {
  std::size_t stretch = 0;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool textStarts = c == '"';
    const bool numberStarts = c == '-' || (c >= '0' && c <= '9');
    if (textStarts || numberStarts) {
      if (textStarts) {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
      } else {
        while (i + 1 < text.size() &&
               std::string_view("0123456789.eE+-").find(text[i + 1]) != std::string_view::npos) {
          ++i;
        }
      }
      stretch = 0;
      if (firstValueOnly && depth == 0) return nullptr;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return kTooDeep;
    } else if (c == ']' || c == '}') {
      if (depth > 0 && --depth == 0 && firstValueOnly) return nullptr;
    } else if (firstValueOnly && depth == 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return nullptr;  // a literal, or what the parser refuses
    }
    if (++stretch > kMaxStretch) return kTooLongStretch;
  }
  return nullptr;
}

// Receives the parser's events and fills the records in place, so a document
// of any size is read without an intermediate tree.
struct DocumentReader {
  struct Frame {
    Slot container;  // the object, array or alias map being filled
    Slot next;       // in an object: where the value of the last key goes
  };

  Slot top;
  bool topIsObject = false;  // the document's value was the object `top` asked for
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
      case SlotKind::kOptionalInteger:
        mismatch(s, "null");  // only an absent member leaves it unset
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
    } else if (s.kind == SlotKind::kOptionalInteger) {
      fieldOf<std::optional<std::int64_t>>(s) = value;
    } else {
      mismatch(s, "a number");
    }
    return true;
  }

  bool number_unsigned(std::uint64_t value) {
    const Slot s = takeSlot();
    const bool integer = s.kind == SlotKind::kInteger || s.kind == SlotKind::kOptionalInteger;
    if (integer && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      if (s.kind == SlotKind::kInteger) {
        fieldOf<std::int64_t>(s) = static_cast<std::int64_t>(value);
      } else {
        fieldOf<std::optional<std::int64_t>>(s) = static_cast<std::int64_t>(value);
      }
    } else {
      mismatch(s, integer ? "a number beyond its range" : "a number");
    }
    return true;
  }

  bool number_float(double, const std::string&) {
    const Slot s = takeSlot();
    const bool integer = s.kind == SlotKind::kInteger || s.kind == SlotKind::kOptionalInteger;
    mismatch(s, integer ? "a number with a fraction or exponent" : "a number");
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
      case SlotKind::kPlan:
      case SlotKind::kKeep:
      case SlotKind::kMatch:
      case SlotKind::kPendingRevert:
        if (frames.empty()) topIsObject = true;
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
      case SlotKind::kRoot:
        f.next = matchField(key, fieldOf<PresetsRoot>(c), kRootFields);
        break;
      case SlotKind::kFolder:
        f.next = matchField(key, fieldOf<MachineFolder>(c), kFolderFields);
        break;
      case SlotKind::kMonitor:
        f.next = matchField(key, fieldOf<MonitorRecord>(c), kMonitorFields);
        break;
      case SlotKind::kPreset:
        f.next = matchField(key, fieldOf<DisplayPreset>(c), kPresetFields);
        break;
      case SlotKind::kApply:
        f.next = matchField(key, fieldOf<ApplyRequest>(c), kApplyFields);
        break;
      case SlotKind::kPlan:
        f.next = matchField(key, fieldOf<PlanRequest>(c), kPlanFields);
        break;
      case SlotKind::kKeep:
        f.next = matchField(key, fieldOf<KeepRequest>(c), kKeepFields);
        break;
      case SlotKind::kMatch:
        f.next = matchField(key, fieldOf<MatchRequest>(c), kMatchFields);
        break;
      case SlotKind::kPendingRevert:
        f.next = matchField(key, fieldOf<PendingRevertRecord>(c), kPendingRevertFields);
        break;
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
  if (const char* problem = costlyText(text, input == JsonInput::kFirstValue)) {
    reader.syntaxError = problem;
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

Status checkJsonCost(std::string_view text) {
  if (const char* problem = costlyText(text, false)) return Status::InvalidArgument(problem);
  return Status::OK();
}

void writePresetsRoot(JsonWriter& w, const PresetsRoot& root) { writeRecord(w, root, kRootFields); }

void writeMachineFolder(JsonWriter& w, const MachineFolder& space) { writeValue(w, space); }

void writeConnectedDisplay(JsonWriter& w, const ConnectedDisplay& display) {
  writeRecord(w, display, kConnectedDisplayFields);
}

void writePlannedChange(JsonWriter& w, const PlannedChange& change) {
  writeRecord(w, change, kPlannedChangeFields);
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

namespace {

// Reads a request body's first value (or the whole text), which must be an
// object, over a copy of `*request`, which replaces it when the body is read.
template <typename Request>
Status decodeRequest(std::string_view body, SlotKind kind, Request* request,
                     JsonInput input = JsonInput::kFirstValue) {
  Request decoded = *request;
  DocumentReader reader({kind, &decoded, {}});
  const Status status = readDocument(body, input, reader);
  if (reader.syntaxError.empty() && !reader.topIsObject) {
    return Status::InvalidArgument("the request must be a JSON object");
  }
  if (!status.ok()) return status;
  *request = std::move(decoded);
  return Status::OK();
}

}  // namespace

Status decodeApplyRequest(std::string_view body, ApplyRequest* request) {
  return decodeRequest(body, SlotKind::kApply, request);
}

Status decodePlanRequest(std::string_view body, PlanRequest* request) {
  return decodeRequest(body, SlotKind::kPlan, request);
}

Status decodeKeepRequest(std::string_view body, KeepRequest* request) {
  return decodeRequest(body, SlotKind::kKeep, request);
}

Status decodeMatchRequest(std::string_view body, MatchRequest* request) {
  return decodeRequest(body, SlotKind::kMatch, request);
}

std::string encodePendingRevert(const PendingRevertRecord& record) {
  JsonWriter writer(JsonLayout::kIndented);
  writeRecord(writer, record, kPendingRevertFields);
  return writer.take();
}

Status decodePendingRevert(std::string_view text, PendingRevertRecord* record) {
  // Values no record written holds, to tell a member left out.
  PendingRevertRecord decoded;
  decoded.deadline = std::numeric_limits<std::int64_t>::min();
  decoded.processId = -1;
  const Status status =
      decodeRequest(text, SlotKind::kPendingRevert, &decoded, JsonInput::kWholeText);
  if (!status.ok()) return status;
  if (decoded.command.empty() || decoded.deadline == std::numeric_limits<std::int64_t>::min() ||
      decoded.processId < 0) {
    return Status::InvalidArgument(
        "it is not a pending revert (a command, a deadline and a "
        "process id are needed)");
  }
  *record = std::move(decoded);
  return Status::OK();
}

}  // namespace tessaview
