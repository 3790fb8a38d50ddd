#include "windows/service/handlers.h"

#include <utility>

#include "windows/display/executor.h"
#include "windows/service/answers.h"
#include "windows/store/presets_json.h"

namespace tessaview {
namespace {

// Under mu.
std::string etagOf(const Store& store) { return "\"" + revisionName(store) + "\""; }

// Whether an If-Match value names `etag`: "*" names any revision; otherwise
// it is a comma-separated list of entity tags, compared byte for byte, so a
// weak tag (W/"...") never matches.
bool ifMatchNames(std::string_view header, const std::string& etag) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view tag = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const std::size_t first = tag.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    tag = tag.substr(first, tag.find_last_not_of(" \t") - first + 1);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

}  // namespace

RouteAnswer answerState(Service& service) {
  Store& store = service.store;
  // Refresh takes mu itself, and mu is not re-entrant.
  Refresh(store);
  // A copy of the document is quicker to take than its text is to write, so
  // the lock, which every request waits for, is held only for the copy.
  PresetsRoot root;
  ConnectedList connected;
  RouteAnswer answer;
  {
    std::lock_guard<std::mutex> lock(store.mu);
    root = store.Root;
    connected = store.Connected;
    answer.etag = etagOf(store);
  }
  answer.body = stateAnswer(root, *connected);
  return answer;
}

std::string answerApply(Service& service, std::string_view body) {
  Store& store = service.store;
  std::string presetId;
  std::string command;
  // A read error is not answered: the command goes ahead with what was read.
  decodeApplyRequest(body, &presetId, &command).IgnoreError();

  Status result;
  {
    std::lock_guard<std::mutex> running(service.commandMu);
    Refresh(store);
    ConnectedList connected;
    ExecuteOptions options;
    {
      std::lock_guard<std::mutex> lock(store.mu);
      connected = store.Connected;
      options.aliases = buildAliasMap(store.Root);
    }
    // Without mu: a command may take seconds, and state requests go on meanwhile.
    result =
        executeWindowsPresetCommand(service.env, service.platform, command, *connected, options);
    // Only a change that happened is recorded: a failed one leaves the earlier record.
    if (result.ok() && !presetId.empty()) {
      std::lock_guard<std::mutex> lock(store.mu);
      // The command may have taken seconds: a change made meanwhile by another
      // program is read first, so that this save does not replace it unseen.
      reloadIfChanged(store);
      store.Root.LastAppliedPresetID = presetId;
      // The answer is the command's: a record that could not be written is
      // still held in memory and written by the next save.
      Save(store).IgnoreError();
    }
  }
  Refresh(store);
  return resultAnswer(result);
}

RouteAnswer answerSave(Service& service, std::string_view body,
                       const std::optional<std::string>& ifMatch) {
  Store& store = service.store;
  RouteAnswer answer;
  PresetsRoot root;
  const Status read = decodePresetsRoot(body, JsonInput::kFirstValue, &root);
  if (!read.ok()) {
    answer.body = resultAnswer(read);
    return answer;
  }
  if (itemsOf(root.Folders).empty()) {
    answer.body = resultAnswer(Status::InvalidArgument("the document holds no space"));
    return answer;
  }
  std::lock_guard<std::mutex> lock(store.mu);
  // A change made by another program counts as a new revision, so a save
  // based on the document before it is refused below.
  reloadIfChanged(store);
  if (!store.changedFileProblem.empty()) {
    answer.body = resultAnswer(Status::IOError(store.changedFileProblem));
    return answer;
  }
  if (ifMatch && !ifMatchNames(*ifMatch, etagOf(store))) {
    answer.status = 412;
    answer.body = resultAnswer(Status::InvalidArgument("the presets changed elsewhere"));
    return answer;
  }
  store.Root = std::move(root);
  // Named also when the write failed: the document in memory is the new one.
  answer.body = resultAnswer(Save(store));
  answer.etag = etagOf(store);
  return answer;
}

}  // namespace tessaview
