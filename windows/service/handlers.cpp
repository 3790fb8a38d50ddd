#include "windows/service/handlers.h"

#include <utility>

#include "windows/display/executor.h"
#include "windows/service/answers.h"
#include "windows/store/presets_json.h"

namespace tessaview {

std::string answerState(Service& service) {
  Store& store = service.store;
  // Refresh takes mu itself, and mu is not re-entrant.
  Refresh(store);
  // A copy of the document is quicker to take than its text is to write, so
  // the lock, which every request waits for, is held only for the copy.
  PresetsRoot root;
  ConnectedList connected;
  {
    std::lock_guard<std::mutex> lock(store.mu);
    root = store.Root;
    connected = store.Connected;
  }
  return stateAnswer(root, *connected);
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
    if (!presetId.empty()) {
      std::lock_guard<std::mutex> lock(store.mu);
      store.Root.LastAppliedPresetID = presetId;
      // The answer is the command's: a record that could not be written is
      // still held in memory and written by the next save.
      Save(store).IgnoreError();
    }
  }
  Refresh(store);
  return resultAnswer(result);
}

std::string answerSave(Service& service, std::string_view body) {
  Store& store = service.store;
  PresetsRoot root;
  const Status read = decodePresetsRoot(body, JsonInput::kFirstValue, &root);
  if (!read.ok()) return resultAnswer(read);
  if (itemsOf(root.Folders).empty()) {
    return resultAnswer(Status::InvalidArgument("the document holds no space"));
  }
  std::lock_guard<std::mutex> lock(store.mu);
  store.Root = std::move(root);
  return resultAnswer(Save(store));
}

}  // namespace tessaview
