#include "windows/store/store.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "windows/base/file_path.h"
#include "windows/store/presets_json.h"

namespace tessaview {
namespace {

// "YYYYMMDD-HHMMSS" of `time` in UTC.
std::string timestamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// Moves the unusable presets file to a name of its own beside it, never over
// an earlier one.
Status keepUnusableFile(Env& env, const std::string& path) {
  const std::string base = path + ".unusable-" + timestamp(env.Now());
  for (int n = 1; n <= 100; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (env.FileExists(candidate)) continue;
    return env.RenameWithoutReplacing(path, candidate);
  }
  return Status::IOError("cannot keep " + path + ": too many earlier copies at " + base);
}

}  // namespace

std::string configFilePath(Env& env) {
  const std::string home = env.HomeFolder().value_or(".");
  return joinPath({home, ".config", "lumivane", "presets.json"}, kNativePathStyle);
}

std::unique_ptr<Store> NewStore(Env& env, Platform& platform) {
  auto store = std::make_unique<Store>();
  store->ConfigPath = configFilePath(env);
  store->env = &env;
  store->platform = &platform;
  loadOrSeed(*store);
  Refresh(*store);
  return store;
}

void loadOrSeed(Store& store) {
  std::string bytes;
  const Status read = store.env->ReadFile(store.ConfigPath, &bytes);
  if (read.ok()) {
    PresetsRoot root;
    if (decodePresetsRoot(bytes, JsonInput::kWholeText, &root).ok() &&
        !itemsOf(root.Folders).empty()) {
      store.Root = std::move(root);
      return;
    }
  }
  store.Root = defaultVelmoSeed();
  // Like a first start, the starter document is written at once; an unusable
  // file is moved aside first.
  store.unusableFileToKeep = !read.IsNotFound();
  // A starter document that cannot be written is written by the next save.
  Save(store).IgnoreError();
}

Status Save(Store& store) {
  Env& env = *store.env;
  // A folder that cannot be created shows up as the write's failure.
  env.CreateFolders(parentFolder(store.ConfigPath, kNativePathStyle)).IgnoreError();
  if (store.unusableFileToKeep) {
    Status kept = keepUnusableFile(env, store.ConfigPath);
    if (!kept.ok()) return kept;
    store.unusableFileToKeep = false;
  }
  return env.WriteFileAtomically(store.ConfigPath, encodePresetsFile(store.Root));
}

void Refresh(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  const AliasMap aliases = buildAliasMap(store.Root);
  store.Connected = std::make_shared<const std::vector<ConnectedDisplay>>(
      enumerateWindowsDisplays(*store.platform, aliases));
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
