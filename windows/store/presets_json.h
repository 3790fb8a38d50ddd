// The records' JSON forms: the presets document, shared by the presets file
// and the HTTP interface, a connected display in the state and plan answers,
// a planned change in the plan answer, and the apply request read by the HTTP
// service.
#ifndef TESSAVIEW_STORE_PRESETS_JSON_H_
#define TESSAVIEW_STORE_PRESETS_JSON_H_

#include <string>
#include <string_view>

#include "windows/base/status.h"
#include "windows/store/json_writer.h"
#include "windows/store/presets.h"

namespace tessaview {

struct ConnectedDisplay;
struct PlannedChange;

// The presets file's bytes: the document in the indented layout.
std::string encodePresetsFile(const PresetsRoot& root);

// Writes the document as one JSON value, members in declared order,
// "lastAppliedPresetID" left out when empty, null lists as null.
void writePresetsRoot(JsonWriter& writer, const PresetsRoot& root);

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

// Reads a document. Keys match a field exactly or else regardless of letter
// case, unknown members are skipped, a later duplicate replaces an earlier
// one, and bytes that are not valid UTF-8 read as U+FFFD. On failure `*root`
// is left untouched and the status says why in a few words.
Status decodePresetsRoot(std::string_view text, JsonInput input, PresetsRoot* root);

// Reads the first JSON value of an "/api/apply" body: "presetId" and
// "command". A member of the wrong type is an error and stays empty while the
// other is still read; text that is not JSON fills in neither.
Status decodeApplyRequest(std::string_view body, std::string* presetId, std::string* command);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_PRESETS_JSON_H_
