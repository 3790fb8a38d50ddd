// Opening the page in a browser window.
#ifndef TESSAVIEW_SERVICE_LAUNCHER_H_
#define TESSAVIEW_SERVICE_LAUNCHER_H_

#include <string>

#include "src/base/env.h"

namespace tessaview {

// Starts Edge in app mode at one of its two install paths, or else the
// default browser, with `url`; never waits, reports nothing.
void launchAppWindow(Env& env, const std::string& url);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_LAUNCHER_H_
