/*
 * Keeps a pending revert on disk beside the presets file and, at start, carries out one whose
 * process has ended. revertLeftByEndedProcess reads and decodes the record and sets an unreadable
 * one aside. It leaves the record when its writer still runs. Otherwise it runs the saved command
 * against the current displays, restores the last applied preset id on success, and removes the
 * file.
 */
#include "src/service/revert_file.h"

#include <mutex>

#include "src/base/file_path.h"
#include "src/display/executor.h"

namespace tessaview {

std::string pendingRevertPath(const Store& store) {
  return joinPath({parentFolder(store.ConfigPath, kNativePathStyle), "pending-revert.json"},
                  kNativePathStyle);
}

Status writePendingRevertFile(Store& store, const PendingRevertRecord& record) {
  Env& env = *store.env;
  // A folder that cannot be created shows up as the write's failure.
  env.CreateFolders(parentFolder(store.ConfigPath, kNativePathStyle)).IgnoreError();
  return env.WriteFileAtomically(pendingRevertPath(store), encodePendingRevert(record));
}

void removePendingRevertFile(Store& store) {
  store.env->RemoveFile(pendingRevertPath(store)).IgnoreError();
}

std::string revertLeftByEndedProcess(Store& store, Platform& platform) {
  Env& env = *store.env;
  const std::string path = pendingRevertPath(store);
  // Not this program's to move or remove, and it never holds a revert.
  if (env.FolderExists(path)) {
    return "tessaview: pending-revert.json is not a file; it was left alone";
  }
  std::string text;
  const Status read = env.ReadFile(path, &text);
  if (read.IsNotFound()) return "";
  PendingRevertRecord record;
  // A read error other than not-found is handled like a decode failure, so both give the same line
  // and the same setting aside.
  const Status decoded = read.ok() ? decodePendingRevert(text, &record) : read;
  if (!decoded.ok()) {
    // Nothing can be done with it, and it would be met at every start; it is
    // set aside, as other unusable files are, rather than lost.
    std::string line =
        "tessaview: a revert left pending by an earlier run could not be read and was "
        "dropped: " +
        decoded.message();
    bool changed = false;
    std::string keptAs;
    const Status kept = keepUnusableFile(
        env, path, read.ok() ? std::optional<std::string>(text) : std::nullopt, &changed, &keptAs);
    // If setting the file aside fails, it is removed instead, so it is not met again at every
    // start.
    if (kept.ok() && !keptAs.empty()) {
      line += "; it was kept as " + keptAs.substr(keptAs.find_last_of("/\\") + 1);
    } else if (!kept.ok()) {
      removePendingRevertFile(store);
    }
    return line;
  }
  // A record with no positive process id, or with this process's own id, is carried out rather
  // than left.
  if (record.processId > 0 && static_cast<std::uint64_t>(record.processId) != env.ProcessId() &&
      env.ProcessRunning(static_cast<std::uint64_t>(record.processId))) {
    return "";
  }

  Refresh(store);
  ConnectedList connected;
  ExecuteOptions options;
  {
    // The connected list, aliases and monitors are copied under the lock, so the command runs
    // without holding it.
    std::lock_guard<std::mutex> lock(store.mu);
    connected = store.Connected;
    options.aliases = buildAliasMap(store.Root);
    options.monitors = *store.Monitors;
  }
  const Status result =
      executeWindowsPresetCommand(env, platform, record.command, *connected, options);
  if (result.ok()) {
    std::lock_guard<std::mutex> lock(store.mu);
    // The id is restored on freshly reloaded presets, and a save happens only when it differs.
    reloadIfChanged(store);
    if (store.Root.LastAppliedPresetID != record.lastAppliedPresetID) {
      store.Root.LastAppliedPresetID = record.lastAppliedPresetID;
      Save(store).IgnoreError();
    }
  }
  // The file is removed whether or not the command worked, so a failing revert is not tried again
  // at each start.
  removePendingRevertFile(store);
  Refresh(store);
  if (!result.ok()) {
    return "tessaview: could not go back to the arrangement from before an apply that was never "
           "kept: " +
           result.message();
  }
  return "tessaview: went back to the arrangement from before an apply that was never kept (the "
         "program ended before it was kept or reverted)";
}

}  // namespace tessaview
