// The records' JSON forms: the presets document, shared by the presets file
// and the HTTP interface, a connected display in the state and plan answers,
// a planned change in the plan answer, and the requests read by the HTTP
// service.
#ifndef TESSAVIEW_STORE_PRESETS_JSON_H_
#define TESSAVIEW_STORE_PRESETS_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/status.h"
#include "src/store/json_writer.h"
#include "src/store/presets.h"

namespace tessaview {

struct ConnectedDisplay;
struct PlannedChange;

// The presets file's bytes: the document in the indented layout.
std::string encodePresetsFile(const PresetsRoot& root);

// Writes the document as one JSON value, members in declared order,
// "lastAppliedPresetID" left out when empty, null lists as null.
void writePresetsRoot(JsonWriter& writer, const PresetsRoot& root);
void writeMachineFolder(JsonWriter& writer, const MachineFolder& space);

// All thirteen members, always, under lower-camel-case keys.
void writeConnectedDisplay(JsonWriter& writer, const ConnectedDisplay& display);

// All nine members, always, in declared order under lower-camel-case keys.
void writePlannedChange(JsonWriter& writer, const PlannedChange& change);

// How much of the text makes up the JSON value.
enum class JsonInput {
  // The whole text is one value with only JSON white space around it (a file).
  kWholeText,
  // The first value is read and whatever follows it is ignored (a request body).
  kFirstValue,
};

// Whether a JSON text other than a document (another file of the program's)
// keeps to the document's limits of nesting and of a stretch without a text
// or a number; when it does not, the status says which, as a document's would.
Status checkJsonCost(std::string_view text);

// Reads a document. Keys match a field exactly or else regardless of letter
// case, unknown members are skipped, a later duplicate replaces an earlier
// one, and bytes that are not valid UTF-8 read as U+FFFD. On failure `*root`
// is left untouched and the status says why in a few words.
Status decodePresetsRoot(std::string_view text, JsonInput input, PresetsRoot* root);

// The body of "/api/apply".
struct ApplyRequest {
  std::string presetId;
  std::string command;
  std::optional<std::int64_t> revertAfter;  // seconds; none: no revert
  // Asks to keep the change, as revertAfter does, only when it can leave a
  // screen unreadable; what the page sends for a preset.
  bool askToKeep = false;
};

// The body of "/api/plan".
struct PlanRequest {
  std::string command;
};

// The body of "/api/keep".
struct KeepRequest {
  bool keep = true;
};

// The body of "/api/match": a space, and the connected display's ID for
// each of its IDs to rename.
struct MatchRequest {
  std::string spaceID;
  NullableMap pairs;
};

// Each reads the first JSON value of a request body with the document's
// reading rules and limits, in one pass and without an intermediate tree. The
// value must be an object, and each member it names of the request's the
// right type; otherwise `*request` is left untouched and the status says why.
// Members the body does not name keep their values in `*request`.
Status decodeApplyRequest(std::string_view body, ApplyRequest* request);
Status decodePlanRequest(std::string_view body, PlanRequest* request);
Status decodeKeepRequest(std::string_view body, KeepRequest* request);
Status decodeMatchRequest(std::string_view body, MatchRequest* request);

// The way back of an apply that waits to be kept, as the file beside the
// presets file holds it while it waits, so that a process that ends without
// carrying it out leaves it to the next start.
struct PendingRevertRecord {
  std::string command;              // the arrangement before the apply
  std::string lastAppliedPresetID;  // the record before the apply
  std::int64_t deadline = 0;        // when it is due, in ms since 1970 (UTC)
  std::int64_t processId = 0;       // the process that waits for it
};

std::string encodePendingRevert(const PendingRevertRecord& record);
// The whole text must be one object with a command, a deadline and a process
// id (another kind of document is not a revert); members of the wrong type
// are errors.
Status decodePendingRevert(std::string_view text, PendingRevertRecord* record);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_PRESETS_JSON_H_
