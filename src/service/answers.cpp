/*
 * Turns service state and operation results into the compact JSON bodies the HTTP service sends.
 * Each function fills a fresh JsonWriter member by member, takes its text and appends a line feed.
 * Connected displays, planned changes, spaces and the whole document go through the record writers
 * it calls, so their member order is theirs. stateAnswer writes its optional notices in ascending
 * key order and leaves each out while empty, while planAnswer's inner object follows the order
 * written in it.
 */
#include "src/service/answers.h"

#include <algorithm>

#include "src/store/here_now.h"
#include "src/store/presets_json.h"

namespace tessaview {

std::string stateAnswer(const PresetsRoot& root, const std::vector<ConnectedDisplay>& connected,
                        const StateNotices& notices) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  // The branches run in ascending byte order of their keys, from "autoApplied" to "unknownIDs"; a
  // new member must go in its sorted place or the order breaks.
  if (!notices.autoApplied.empty()) {
    writer.key("autoApplied");
    writer.string(notices.autoApplied);
  }
  writer.key("connected");
  // The enumeration found nothing: the page expects null, not an empty list.
  if (connected.empty()) {
    writer.null();
  } else {
    writer.beginArray();
    for (const ConnectedDisplay& display : connected) writeConnectedDisplay(writer, display);
    writer.endArray();
  }
  if (notices.fixedStarter) {
    writer.key("fixedStarter");
    writer.boolean(true);
  }
  // Left out when hereNowSpaceID gives an empty ID.
  if (const std::string here = hereNowSpaceID(root, connected); !here.empty()) {
    writer.key("hereNow");
    writer.string(here);
  }
  if (!notices.hotkeyIssues.empty()) {
    writer.key("hotkeyIssues");
    writer.beginArray();
    for (const HotkeyIssue& issue : notices.hotkeyIssues) {
      writer.beginObject();
      writer.key("spaceID");
      writer.string(issue.spaceID);
      writer.key("presetID");
      writer.string(issue.presetID);
      writer.key("hotkey");
      writer.string(issue.hotkey);
      writer.key("message");
      writer.string(issue.message);
      writer.endObject();
    }
    writer.endArray();
  }
  // An id of 0 means no question is pending, as with the plug and end notices below.
  if (const KeepQuestion& question = notices.question; question.id != 0) {
    writer.key("keepQuestion");
    writer.beginObject();
    writer.key("id");
    writer.integer(static_cast<std::int64_t>(question.id));
    writer.key("leftMs");
    // Time left, clamped at zero: due at 9000 with now 7000 gives 2000; due at 5000 gives 0 rather
    // than -2000.
    writer.integer(std::max<std::int64_t>(0, question.dueAtMs - notices.nowMs));
    writer.key("restores");
    writer.string(question.restores);
    writer.key("waitsForSession");
    writer.boolean(question.waitsForSession);
    writer.endObject();
  }
  if (!notices.notConnectedNames.empty()) {
    writer.key("notConnectedNames");
    writer.beginObject();
    // std::map iterates in ascending key order, so the nested members are sorted as well.
    for (const auto& [id, name] : notices.notConnectedNames) {
      writer.key(id);
      writer.string(name);
    }
    writer.endObject();
  }
  writer.key("platform");
  writer.string("windows");
  if (const PlugNotice& plugged = notices.plugged; plugged.id != 0) {
    writer.key("plugged");
    writer.beginObject();
    writer.key("id");
    writer.integer(static_cast<std::int64_t>(plugged.id));
    writer.key("message");
    writer.string(plugged.message);
    writer.endObject();
  }
  if (!notices.presetsSetAside.empty()) {
    writer.key("presetsSetAside");
    writer.string(notices.presetsSetAside);
  }
  if (const QuestionEnd& end = notices.questionEnd; end.id != 0) {
    writer.key("questionEnded");
    writer.beginObject();
    writer.key("id");
    writer.integer(static_cast<std::int64_t>(end.id));
    writer.key("message");
    writer.string(end.message);
    writer.key("reverted");
    writer.boolean(end.reverted);
    writer.endObject();
  }
  if (!notices.revertFailed.empty()) {
    writer.key("revertFailed");
    writer.string(notices.revertFailed);
  }
  if (!notices.revertedAtStart.empty()) {
    writer.key("revertedAtStart");
    writer.string(notices.revertedAtStart);
  }
  // The document is always written, between "revertedAtStart" and "unknownIDs".
  writer.key("root");
  writePresetsRoot(writer, root);
  if (!notices.unknownIDs.empty()) {
    writer.key("unknownIDs");
    writer.beginObject();
    for (const auto& [space, ids] : notices.unknownIDs) {
      writer.key(space);
      writer.beginArray();
      for (const std::string& id : ids) writer.string(id);
      writer.endArray();
    }
    writer.endObject();
  }
  writer.endObject();
  // take hands over the finished text; the line feed goes after the object, outside the writer.
  std::string text = writer.take();
  text += '\n';
  return text;
}

namespace {

// A JSON array of the strings in the vector's order.
void writeTexts(JsonWriter& writer, const std::vector<std::string>& texts) {
  writer.beginArray();
  for (const std::string& text : texts) writer.string(text);
  writer.endArray();
}

}  // namespace

// An empty list leaves out "notConnected", giving {"ok":true} or the error and ok members.
std::string resultAnswer(const Status& status) { return applyAnswer(status, {}); }

std::string applyAnswer(const Status& status, const std::vector<std::string>& notConnected) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  // "error", "notConnected" and "ok" are written in that order, which is their byte order.
  if (!status.ok()) {
    writer.key("error");
    writer.string(status.message());
  }
  if (!notConnected.empty()) {
    writer.key("notConnected");
    writeTexts(writer, notConnected);
  }
  writer.key("ok");
  writer.boolean(status.ok());
  writer.endObject();
  std::string text = writer.take();
  text += '\n';
  return text;
}

std::string captureAnswer(const CapturedArrangement& captured) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  writer.key("command");
  writer.string(captured.Command);
  writer.key("name");
  writer.string(captured.Name);
  writer.key("ok");
  // ok is true unconditionally; the function has no failure branch.
  writer.boolean(true);
  writer.endObject();
  std::string text = writer.take();
  text += '\n';
  return text;
}

std::string planAnswer(const PresetPlan& plan) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  writer.key("ok");
  writer.boolean(true);
  writer.key("plan");
  writer.beginObject();
  writer.key("switch");
  // A plan without a switch gets null rather than a missing member.
  if (plan.Switch) {
    writer.string(*plan.Switch);
  } else {
    writer.null();
  }
  writer.key("extendFirst");
  writer.boolean(plan.ExtendFirst);
  writer.key("changes");
  writer.beginArray();
  for (const PlannedChange& change : plan.Changes) writePlannedChange(writer, change);
  writer.endArray();
  writer.key("unmatched");
  writeTexts(writer, plan.Unmatched);
  writer.key("notConnected");
  writeTexts(writer, plan.NotConnected);
  writer.key("result");
  writer.beginArray();
  for (const ConnectedDisplay& display : plan.Result) writeConnectedDisplay(writer, display);
  writer.endArray();
  writer.key("errors");
  writeTexts(writer, plan.Errors);
  writer.endObject();
  writer.endObject();
  std::string text = writer.take();
  text += '\n';
  return text;
}

std::string matchAnswer(const MachineFolder& space, const std::vector<std::string>& unknown,
                        const std::vector<std::string>& suggested) {
  JsonWriter writer(JsonLayout::kCompact);
  writer.beginObject();
  writer.key("ok");
  writer.boolean(true);
  writer.key("space");
  writeMachineFolder(writer, space);
  writer.key("unknown");
  writer.beginArray();
  // IDs and suggestions pair by index; three unknown IDs with two suggestions give "" as the third
  // one's suggestion.
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    writer.beginObject();
    writer.key("id");
    writer.string(unknown[i]);
    writer.key("suggestion");
    writer.string(i < suggested.size() ? suggested[i] : "");
    writer.endObject();
  }
  writer.endArray();
  writer.endObject();
  std::string text = writer.take();
  text += '\n';
  return text;
}

}  // namespace tessaview
