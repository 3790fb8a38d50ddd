// Platform: the operating-system operations behind the display code and the
// window launcher. Each build has one implementation file:
// platform_windows.cpp calls user32.dll and starts real processes;
// platform_simulated.cpp stands in for user32.dll with simulated displays on
// machines without Windows. Tests substitute recording fakes.
#ifndef TESSAVIEW_DISPLAY_PLATFORM_H_
#define TESSAVIEW_DISPLAY_PLATFORM_H_

#include <chrono>
#include <string>
#include <vector>

#include "windows/display/status.h"
#include "windows/display/win32_types.h"

namespace tessaview {

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // The process's platform: created on first use and never destroyed.
  static Platform& Default();

  // The three user32.dll display operations, with their Win32 arguments and
  // results. Device names are NUL-terminated UTF-16; a null device has the
  // Win32 meaning (all outputs; for a change with a null mode, the commit).
  virtual BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                                   DWORD flags) = 0;
  virtual BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                                      DWORD flags) = 0;
  // The window and parameter arguments are always null and so not passed.
  virtual LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) = 0;

  // Starts `program` by its bare name through the executable search path with
  // one argument and waits for it. A failure to start, or a non-zero exit
  // code, is an error naming the program, the argument and what happened.
  virtual Status RunAndWait(const std::string& program, const std::string& argument) = 0;

  // Starts the program at `path` with `arguments`, each reaching it as one
  // argument, and does not wait.
  virtual Status StartDetached(const std::string& path,
                               const std::vector<std::string>& arguments) = 0;

  // Opens `url` in the user's default browser through the system's URL
  // handler (rundll32 on Windows, xdg-open elsewhere); does not wait.
  virtual Status OpenInDefaultBrowser(const std::string& url) = 0;

  // True when the file system has any entry at `path` (UTF-8).
  virtual bool PathExists(const std::string& path) = 0;

  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_PLATFORM_H_
