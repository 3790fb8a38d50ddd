/*
 * Caches EDID identities by monitor device path in a map guarded by edidMu_, so concurrent lookups
 * and stores do not race.
 */
#include "src/display/platform.h"

namespace tessaview {

// Returns a copy made under the lock, or nullopt if the path was never remembered.
std::optional<std::string> Platform::knownEdid(const std::string& devicePath) {
  std::lock_guard<std::mutex> lock(edidMu_);
  const auto found = edids_.find(devicePath);
  if (found == edids_.end()) return std::nullopt;
  return found->second;
}

void Platform::rememberEdid(const std::string& devicePath, const std::string& identity) {
  std::lock_guard<std::mutex> lock(edidMu_);
  edids_[devicePath] = identity;
}

}  // namespace tessaview
