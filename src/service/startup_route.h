// "/api/startup": whether serve mode starts when the user signs in, and
// switching it on or off.
#ifndef TESSAVIEW_SERVICE_STARTUP_ROUTE_H_
#define TESSAVIEW_SERVICE_STARTUP_ROUTE_H_

#include <string>
#include <string_view>

namespace tessaview {

// Stands in for the Windows Run key's value on the simulated displays'
// build: a file beside the presets file.
std::string signInFilePath(const std::string& configPath);

// The command line started at sign-in: this program, quoted, in serve mode
// without a window.
std::string signInCommand(const std::string& programPath);

struct StartupAnswer {
  int status = 200;
  std::string body;
};

// GET: {"enabled":true} when a command is set to start at sign-in, whatever
// program it names, else {"enabled":false}.
StartupAnswer startupStateRoute(const std::string& configPath);

// POST {"enabled":true} sets this program's command (replacing an older
// one, such as a moved program's); {"enabled":false} removes it. Answers as
// GET does afterwards. A body of another form is refused with status 400,
// and a failure of the system with 500, in the JSON error form.
StartupAnswer startupChangeRoute(const std::string& configPath, std::string_view body);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_STARTUP_ROUTE_H_
