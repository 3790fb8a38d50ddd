// The command parser and the executor against the simulated built-in desk:
// any command runs without a crash; every change names a connected display,
// at most one display becomes the primary, and changes are committed once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "src/display/command.h"
#include "src/display/connected_display.h"
#include "src/display/executor.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_platform.h"

using namespace tessaview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  for (const std::string& segment : parseQuotedSegments(command)) readSegment(segment);
  switchCommandMode(command);

  testing::FakePlatform platform;
  platform.outputs = builtInDesk();
  testing::FakeEnv env;
  const std::vector<ConnectedDisplay> connected = enumerateWindowsDisplays(platform, {});
  std::set<std::string> devices;
  for (const ConnectedDisplay& display : connected) devices.insert(display.DeviceName);
  platform.changes.clear();

  executeWindowsPresetCommand(env, platform, command, connected).IgnoreError();
  int primaries = 0;
  int commits = 0;
  for (const testing::ChangeCall& change : platform.changes) {
    if (change.isCommit()) {
      ++commits;
      continue;
    }
    if (commits > 0 || devices.count(change.device) == 0) std::abort();
    if (change.flags & CDS_SET_PRIMARY) ++primaries;
  }
  if (primaries > 1 || commits > 1) std::abort();
  if (!platform.changes.empty() && commits != 1) std::abort();
  return 0;
}
