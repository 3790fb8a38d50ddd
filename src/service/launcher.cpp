#include "src/service/launcher.h"

namespace tessaview {
namespace {

// Edge's two usual install paths, in the order they are tried. Fixed texts:
// nothing from the environment or the search path can change what is started.
const char* const kEdgeCandidates[] = {
    "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
};

}  // namespace

void launchAppWindow(Env& env, const std::string& url) {
  for (const char* candidate : kEdgeCandidates) {
    if (env.FileExists(candidate)) {
      // A failed start is not followed by another attempt: the service goes
      // on without a window.
      env.StartDetached(candidate, {"--app=" + url, "--window-size=680,760"}).IgnoreError();
      return;
    }
  }
  // Nothing is reported: the service goes on without a window.
  env.OpenInDefaultBrowser(url).IgnoreError();
}

}  // namespace tessaview
