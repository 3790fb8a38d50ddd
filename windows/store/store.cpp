#include "windows/store/store.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "windows/store/file_path.h"
#include "windows/store/files.h"
#include "windows/store/presets_json.h"

namespace tessaview {
namespace {

// "YYYYMMDD-HHMMSS" of the current time in UTC.
std::string timestampNow() {
  using namespace std::chrono;
  const std::int64_t seconds =
      duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02lld%02lld-%02lld%02lld%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

// Moves the unusable presets file to a name of its own beside it, never over
// an earlier one.
Status keepUnusableFile(const std::string& path) {
  const std::string base = path + ".unusable-" + timestampNow();
  for (int n = 1; n <= 100; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (pathExists(candidate)) continue;
    return renameWithoutReplacing(path, candidate);
  }
  return Status::Error("cannot keep " + path + ": too many earlier copies at " + base);
}

}  // namespace

std::string configFilePath() {
  const std::string home = homeDirectory().value_or(".");
  return joinPath({home, ".config", "lumivane", "presets.json"}, kNativePathStyle);
}

std::unique_ptr<Store> NewStore(Platform& platform) {
  auto store = std::make_unique<Store>();
  store->ConfigPath = configFilePath();
  store->platform = &platform;
  loadOrSeed(*store);
  Refresh(*store);
  return store;
}

void loadOrSeed(Store& store) {
  std::string bytes;
  bool missing = false;
  if (readWholeFile(store.ConfigPath, &bytes, &missing).ok()) {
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
  store.unusableFileToKeep = !missing;
  Save(store);
}

Status Save(Store& store) {
  // A folder that cannot be created shows up as the write's failure.
  createFolders(parentFolder(store.ConfigPath, kNativePathStyle));
  if (store.unusableFileToKeep) {
    Status kept = keepUnusableFile(store.ConfigPath);
    if (!kept.ok()) return kept;
    store.unusableFileToKeep = false;
  }
  return writeFileAtomically(store.ConfigPath, encodePresetsFile(store.Root));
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
