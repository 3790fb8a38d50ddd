// Serve mode: the HTTP service on the loopback address.
#ifndef TESSAVIEW_SERVICE_SERVICE_H_
#define TESSAVIEW_SERVICE_SERVICE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "src/base/env.h"
#include "src/display/platform.h"
#include "src/service/page_files.h"
#include "src/service/serve_claim.h"
#include "src/store/store.h"

namespace tessaview {

struct ServeResult {
  int ExitCode = 1;
  bool Started = false;  // it listened on its port and began serving
};

// Listens on 127.0.0.1:<port> (0: the system chooses), opens the page in a
// window and serves until the process is ended. `page` is the page's files,
// kept for the life of the process. `revertedAtStart`, the line of a revert
// this start carried out, is told by the state answer until the next apply. A
// pending revert is carried out when the process is ended by Ctrl+C, its
// console's closing or SIGTERM. Without `openPage` no window is opened.
// While it serves, the desktop presence runs (the tray icon only with
// `tray`): hotkeys, the tray menu, and switching by itself when monitors are
// connected. `listening` is told the port in use once the service listens,
// before the page is opened. Returns, with the process's exit code, when
// listening or serving fails (1), or when "Quit" was chosen (0).
// `claimRecord` holds the values a later start's claim is answered with (see
// serve_claim.h); without them every claim is refused.
ServeResult runServeMode(Store& store, Env& env, Platform& platform, std::int64_t port,
                         const PageFiles& page, const std::string& revertedAtStart = "",
                         bool openPage = true, bool tray = true,
                         const std::function<void(int port)>& listening = nullptr,
                         const ServeRecord& claimRecord = {});

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_SERVICE_H_
