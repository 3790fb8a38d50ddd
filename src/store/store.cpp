#include "src/store/store.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "src/base/console.h"
#include "src/base/file_path.h"
#include "src/display/display_configuration.h"
#include "src/store/desk_starter.h"
#include "src/store/monitors_file.h"
#include "src/store/presets_json.h"

namespace tessaview {
namespace {

// "YYYYMMDD-HHMMSS" of `time` in UTC.
std::string utcText(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

std::string timestamp(std::chrono::system_clock::time_point time) {
  return utcText(time, "%Y%m%d-%H%M%S");
}

std::optional<FileStamp> stampOf(Env& env, const std::string& path) {
  FileStamp stamp;
  if (!env.ReadFileStamp(path, &stamp).ok()) return std::nullopt;
  return stamp;
}

// Decodes `bytes` into `*root` when they hold a usable document, else says why not.
Status decodeUsable(const std::string& bytes, PresetsRoot* root) {
  Status decoded = decodePresetsRoot(bytes, JsonInput::kWholeText, root);
  if (!decoded.ok()) return decoded;
  if (itemsOf(root->Folders).empty()) {
    return Status::InvalidArgument("the document holds no space");
  }
  return Status::OK();
}

// The last name of a path: what follows its last separator.
std::string lastNameOf(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1], kNativePathStyle)) --start;
  return path.substr(start);
}

// Moves the unusable file aside as keepUnusableFile does and, once it is
// moved, tells so for the life of the process.
Status keepAndTell(Store& store, bool* changed) {
  std::string keptAs;
  const Status kept =
      keepUnusableFile(*store.env, store.ConfigPath, store.unusableContent, changed, &keptAs);
  if (!kept.ok()) return kept;
  store.unusableFileToKeep = false;
  store.unusableContent.reset();
  if (!keptAs.empty()) {
    store.setAsideNotice = "the presets file could not be read (" + store.unusableReason +
                           "); it was kept as " + lastNameOf(keptAs) + " and a new one was started";
  }
  return Status::OK();
}

// The starter document: made from the displays connected now where they
// tell enough for that, else the fixed one.
PresetsRoot starterDocument(Store& store) {
  if (store.platform != nullptr) {
    if (std::optional<PresetsRoot> desk = starterFromDesk(*store.platform, *store.Monitors)) {
      return std::move(*desk);
    }
  }
  return defaultVelmoSeed();
}

// Times an unusable file that changes before it is moved aside is read again.
constexpr int kRereads = 10;

}  // namespace

Status keepUnusableFile(Env& env, const std::string& path,
                        const std::optional<std::string>& content, bool* changed,
                        std::string* keptAs) {
  const auto holdsContent = [&](const std::string& file) {
    std::string now;
    const Status read = env.ReadFile(file, &now);
    return !read.IsNotFound() && (!read.ok() || now == *content);
  };
  *changed = false;
  if (content && !holdsContent(path)) {
    *changed = true;
    return Status::OK();
  }
  const std::string base = path + ".unusable-" + timestamp(env.Now());
  for (int n = 1; n <= 100; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (env.FileExists(candidate)) continue;
    const Status moved = env.RenameWithoutReplacing(path, candidate);
    if (moved.IsNotFound()) *changed = true;
    if (!moved.ok()) return *changed ? Status::OK() : moved;
    // Another instance's file may have taken the place of the one looked at
    // just before the move: it goes back.
    if (content && !holdsContent(candidate)) {
      env.RenameWithoutReplacing(candidate, path).IgnoreError();
      *changed = true;
      return Status::OK();
    }
    if (keptAs != nullptr) *keptAs = candidate;
    return Status::OK();
  }
  return Status::IOError("cannot keep " + path + ": too many earlier copies at " + base);
}

std::string configFilePath(Env& env) {
  const std::string home = env.HomeFolder().value_or(".");
  return joinPath({home, ".config", "lumivane", "presets.json"}, kNativePathStyle);
}

std::unique_ptr<Store> NewStore(Env& env, Platform& platform) {
  auto store = std::make_unique<Store>();
  store->ConfigPath = configFilePath(env);
  store->env = &env;
  store->platform = &platform;
  store->opened = env.Now();
  store->MonitorsPath = monitorsFilePath(env);
  // The record gives the starter document the Display IDs Refresh gives.
  loadMonitors(*store);
  loadOrSeed(*store);
  Refresh(*store);
  return store;
}

void loadOrSeed(Store& store) {
  Env& env = *store.env;
  env.RemoveAbandonedTemporaryFiles(store.ConfigPath);
  for (int reread = 0;; ++reread) {
    // Examined before it is read: a change in between only makes the next
    // check read the file again.
    store.fileStamp = stampOf(env, store.ConfigPath);
    std::string bytes;
    const Status read = env.ReadFile(store.ConfigPath, &bytes);
    PresetsRoot root;
    const Status usable = read.ok() ? decodeUsable(bytes, &root) : read;
    if (usable.ok()) {
      store.Root = std::move(root);
      return;
    }
    store.Root = starterDocument(store);
    store.unusableFileToKeep = !read.IsNotFound();
    store.unusableReason = usable.message();
    store.unusableContent.reset();
    if (read.ok()) store.unusableContent = std::move(bytes);
    if (store.unusableFileToKeep && reread < kRereads) {
      bool changed = false;
      keepAndTell(store, &changed).IgnoreError();
      if (changed) continue;
    }
    // Like a first start, the starter document is written at once; a file
    // that could not be moved aside is moved by the first save that can.
    Save(store).IgnoreError();
    return;
  }
}

Status Save(Store& store) {
  ++store.revision;
  if (!store.changedFileProblem.empty()) return Status::IOError(store.changedFileProblem);
  Env& env = *store.env;
  // A folder that cannot be created shows up as the write's failure.
  env.CreateFolders(parentFolder(store.ConfigPath, kNativePathStyle)).IgnoreError();
  if (store.unusableFileToKeep) {
    // A file that changed since is not this instance's to keep, and is
    // replaced like any other.
    bool changed = false;
    if (Status kept = keepAndTell(store, &changed); !kept.ok()) return kept;
  }
  const Status written = env.WriteFileAtomically(store.ConfigPath, encodePresetsFile(store.Root));
  if (written.ok()) store.fileStamp = stampOf(env, store.ConfigPath);
  return written;
}

void reloadIfChanged(Store& store) {
  Env& env = *store.env;
  const std::optional<FileStamp> stamp = stampOf(env, store.ConfigPath);
  if (stamp == store.fileStamp) return;
  store.fileStamp = stamp;
  std::string bytes;
  const Status read = env.ReadFile(store.ConfigPath, &bytes);
  if (read.IsNotFound()) {
    // Removed: nothing is left to keep, and the next save writes the document again.
    store.changedFileProblem.clear();
    store.unusableFileToKeep = false;
    store.unusableContent.reset();
    return;
  }
  PresetsRoot root;
  const Status usable = read.ok() ? decodeUsable(bytes, &root) : read;
  if (!usable.ok()) {
    store.changedFileProblem = "the presets file " + store.ConfigPath +
                               " was changed and cannot be read: " + usable.message();
    return;
  }
  store.Root = std::move(root);
  ++store.revision;
  store.changedFileProblem.clear();
  // The unusable file once at the path has been replaced by a usable one.
  store.unusableFileToKeep = false;
  store.unusableContent.reset();
}

std::string revisionName(const Store& store) {
  const auto opened =
      std::chrono::duration_cast<std::chrono::microseconds>(store.opened.time_since_epoch());
  return std::to_string(opened.count()) + "-" + std::to_string(store.revision);
}

std::string monitorsFilePath(Env& env) {
  const std::string home = env.HomeFolder().value_or(".");
  return joinPath({home, ".config", "lumivane", "monitors.json"}, kNativePathStyle);
}

void loadMonitors(Store& store) {
  Env& env = *store.env;
  env.RemoveAbandonedTemporaryFiles(store.MonitorsPath);
  std::string bytes;
  const Status read = env.ReadFile(store.MonitorsPath, &bytes);
  if (read.IsNotFound()) return;
  MonitorsSeen seen;
  std::string reason = read.message();
  const MonitorsFileKind kind =
      read.ok() ? decodeMonitorsFile(bytes, &seen, &reason) : MonitorsFileKind::kUnusable;
  if (kind != MonitorsFileKind::kUnusable) {
    store.Monitors = std::make_shared<const MonitorsSeen>(std::move(seen));
    store.keepMonitorsFile = kind == MonitorsFileKind::kLater;
    return;
  }
  // Bytes it read are set aside only while the file still holds them; a file
  // it could not read (not a regular file, too large) is set aside as found.
  std::string keptAs;
  bool changed = false;
  const Status kept = keepUnusableFile(env, store.MonitorsPath,
                                       read.ok() ? std::optional<std::string>(bytes) : std::nullopt,
                                       &changed, &keptAs);
  std::string line =
      "the record of monitors seen " + store.MonitorsPath + " could not be read (" + reason + ")";
  if (kept.ok() && !keptAs.empty()) {
    line += "; it was kept as " + keptAs.substr(keptAs.find_last_of("/\\") + 1) +
            " and a new one was started";
  } else if (changed) {
    line += "; another program replaced it, and it is read as found next time";
  } else if (!kept.ok()) {
    line += "; it could not be kept (" + kept.message() + ") and is not written over";
    store.keepMonitorsFile = true;
  }
  writeErrorLine(line);
}

namespace {

// Noted before the displays are read, so that a change during the reading
// is seen next time. Under mu.
void noteReading(Store& store) {
  store.displayChangesSeen = store.platform->displayChanges().count();
  store.revisionNamed = store.revision;
}

// The connected list and the record from one reading of the displays,
// under mu.
void takeReading(Store& store, const AliasMap& aliases, LONG read,
                 const DisplayConfiguration& configuration) {
  MonitorsSeen seen = *store.Monitors;
  // The day a monitor was last seen is enough to tell a monitor gone for
  // good, and is written at most once a day.
  bool sessionCannotChange = false;
  std::vector<ConnectedDisplay> connected =
      connectedFromReading(*store.platform, aliases, read, configuration, seen,
                           utcText(store.env->Now(), "%Y-%m-%d"), &sessionCannotChange);
  // A remote session shows its own display, and a service none: the list
  // keeps the displays of this PC as last seen.
  if ((!sessionCannotChange || !store.Connected || store.Connected->empty()) &&
      (!store.Connected || *store.Connected != connected)) {
    store.Connected = std::make_shared<const std::vector<ConnectedDisplay>>(std::move(connected));
  }
  if (seen == *store.Monitors && !store.monitorsUnwritten) return;
  store.Monitors = std::make_shared<const MonitorsSeen>(std::move(seen));
  if (store.keepMonitorsFile) return;
  Env& env = *store.env;
  env.CreateFolders(parentFolder(store.MonitorsPath, kNativePathStyle)).IgnoreError();
  // The record helps and is never required: a failed write is tried again
  // by the next Refresh.
  store.monitorsUnwritten =
      !env.WriteFileAtomically(store.MonitorsPath, encodeMonitorsFile(*store.Monitors)).ok();
}

// Refresh's work, under mu.
void readDisplays(Store& store) {
  noteReading(store);
  const AliasMap aliases = buildAliasMap(store.Root);
  DisplayConfiguration configuration;
  const LONG read =
      readDisplayConfiguration(*store.platform, aliases, *store.Monitors, &configuration);
  takeReading(store, aliases, read, configuration);
}

}  // namespace

void Refresh(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  reloadIfChanged(store);
  readDisplays(store);
}

void RefreshIfChanged(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  reloadIfChanged(store);
  if (store.displayChangesSeen == store.platform->displayChanges().count() &&
      store.revisionNamed == store.revision) {
    return;
  }
  readDisplays(store);
}

ApplyPass RefreshForApply(Store& store, std::string_view command) {
  std::lock_guard<std::mutex> lock(store.mu);
  reloadIfChanged(store);
  noteReading(store);
  const AliasMap aliases = buildAliasMap(store.Root);
  ApplyPass pass = prepareApply(*store.platform, command, aliases, *store.Monitors);
  takeReading(store, aliases, pass.read, pass.configuration);
  return pass;
}

MonitorsSeen monitorsSeenOf(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  return *store.Monitors;
}

AliasMap buildAliasMap(const PresetsRoot& root) {
  AliasMap aliases;
  for (const MachineFolder& folder : itemsOf(root.Folders)) {
    if (folder.DisplayAliases) {
      for (const auto& [id, name] : *folder.DisplayAliases) aliases[id] = name;
    }
    for (const MonitorRecord& monitor : itemsOf(folder.Monitors)) {
      aliases[monitor.ID] = monitor.Label;
    }
  }
  return aliases;
}

}  // namespace tessaview
