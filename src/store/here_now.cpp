/*
 * Finds the space whose monitors are connected now. monitorsHere scores each space, either by
 * comparing the connected identities with its signature or by finding each of its monitors with
 * connectedMonitor, and hereNowSpaceID keeps the highest score. connectedMonitor matches on the
 * exact ID or device name first, then on a hardware code that only one connected display has.
 */
#include "src/store/here_now.h"

#include <algorithm>
#include <set>

#include "src/display/monitors_seen.h"

namespace tessaview {
namespace {

// How many monitors make the space up, 0 when it is not here now.
std::size_t monitorsHere(const MachineFolder& space,
                         const std::vector<ConnectedDisplay>& connected) {
  const std::vector<std::string>& signature = itemsOf(space.SignatureUUIDs);
  // With a signature, the set of non-empty identities must equal it exactly, and duplicates
  // collapse: with signature {a,b}, connecting a, b and c scores 0.
  if (!signature.empty()) {
    const std::set<std::string> wanted(signature.begin(), signature.end());
    std::set<std::string> present;
    for (const ConnectedDisplay& display : connected) {
      if (!display.Identity.empty()) present.insert(display.Identity);
    }
    return present == wanted ? wanted.size() : 0;
  }
  std::size_t count = 0;
  for (const MonitorRecord& monitor : itemsOf(space.Monitors)) {
    if (monitor.IgnoredInSpace) continue;
    // One missing monitor scores the whole space 0; ignored monitors neither count nor block, so a
    // space with only ignored monitors scores 0.
    if (!connectedMonitor(monitor.ID, connected)) return 0;
    ++count;
  }
  return count;
}

}  // namespace

const ConnectedDisplay* connectedMonitor(const std::string& id,
                                         const std::vector<ConnectedDisplay>& connected) {
  for (const ConnectedDisplay& display : connected) {
    if (display.ID == id || display.DeviceName == id) return &display;
  }
  const std::string code = displayIdCode(id);
  if (code.empty()) return nullptr;
  const ConnectedDisplay* found = nullptr;
  for (const ConnectedDisplay& display : connected) {
    if (displayIdCode(display.ID) != code) continue;
    // A second display with the same code makes the match ambiguous.
    if (found) return nullptr;
    found = &display;
  }
  return found;
}

std::string hereNowSpaceID(const PresetsRoot& root,
                           const std::vector<ConnectedDisplay>& connected) {
  std::string best;
  std::size_t most = 0;
  for (const MachineFolder& space : itemsOf(root.Folders)) {
    const std::size_t count = monitorsHere(space, connected);
    // The strict comparison keeps the first space on a tie and leaves the result empty when every
    // space scores 0.
    if (count > most) {
      most = count;
      best = space.ID;
    }
  }
  return best;
}

}  // namespace tessaview
