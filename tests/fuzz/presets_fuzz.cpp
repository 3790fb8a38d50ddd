// The presets reader and writer: any text is read without a crash, and a
// document that reads is written and read back as the same document, in both
// layouts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/store/json_writer.h"
#include "src/store/presets_json.h"

using namespace tessaview;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void roundTrip(const PresetsRoot& root) {
  const std::string file = encodePresetsFile(root);
  PresetsRoot again;
  check(decodePresetsRoot(file, JsonInput::kWholeText, &again).ok());
  check(again == root);
  check(encodePresetsFile(again) == file);

  JsonWriter compact(JsonLayout::kCompact);
  writePresetsRoot(compact, root);
  const std::string body = compact.take();
  PresetsRoot fromBody;
  check(decodePresetsRoot(body, JsonInput::kFirstValue, &fromBody).ok());
  check(fromBody == root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (JsonInput input : {JsonInput::kWholeText, JsonInput::kFirstValue}) {
    PresetsRoot root;
    if (decodePresetsRoot(text, input, &root).ok()) roundTrip(root);
  }
  ApplyRequest apply;
  decodeApplyRequest(text, &apply).IgnoreError();
  PendingRevertRecord revert;
  decodePendingRevert(text, &revert).IgnoreError();
  return 0;
}
