/*
 * Builds the service's state and result answers as compact JSON, writing each object's keys in
 * ascending byte order and ending the text with one line feed.
 */
#include "windows/service/answers.h"

#include "windows/store/presets_json.h"

namespace tessaview {

std::string stateAnswer(const PresetsRoot& root, const std::vector<ConnectedDisplay>& connected) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  // The keys "connected", "platform" and "root" are written in this order because it is their byte
  // order.
  writer.key("connected");
  // The enumeration found nothing: the page expects null, not an empty list.
  if (connected.empty()) {
    writer.null();
  } else {
    writer.beginArray();
    for (const ConnectedDisplay& display : connected) writeConnectedDisplay(writer, display);
    writer.endArray();
  }
  writer.key("platform");
  writer.string("windows");
  writer.key("root");
  writePresetsRoot(writer, root);
  writer.endObject();
  // take() hands over the writer's text, to which the line feed is then added.
  std::string text = writer.take();
  text += '\n';
  return text;
}

std::string resultAnswer(const Status& status) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  // "error" is written before "ok" because it sorts first; on success the object holds only "ok".
  if (!status.ok()) {
    writer.key("error");
    writer.string(status.message());
  }
  writer.key("ok");
  writer.boolean(status.ok());
  writer.endObject();
  std::string text = writer.take();
  text += '\n';
  return text;
}

}  // namespace tessaview
