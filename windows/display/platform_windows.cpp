// The platform on Windows: user32.dll's display functions, loaded by name on
// first use and kept; a procedure the system lacks answers as a failure.
#include <windows.h>

#include "windows/display/platform.h"

namespace tessaview {
namespace {

using EnumDisplayDevicesFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD);
using EnumDisplaySettingsExFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DEVMODEW*, DWORD);
using ChangeDisplaySettingsExFn = LONG(WINAPI*)(LPCWSTR, DEVMODEW*, HWND, DWORD, LPVOID);
using GetDisplayConfigBufferSizesFn = LONG(WINAPI*)(UINT32, UINT32*, UINT32*);
using QueryDisplayConfigFn = LONG(WINAPI*)(UINT32, UINT32*, DISPLAYCONFIG_PATH_INFO*, UINT32*,
                                           DISPLAYCONFIG_MODE_INFO*, DISPLAYCONFIG_TOPOLOGY_ID*);
using DisplayConfigGetDeviceInfoFn = LONG(WINAPI*)(DISPLAYCONFIG_DEVICE_INFO_HEADER*);
using SetDisplayConfigFn = LONG(WINAPI*)(UINT32, DISPLAYCONFIG_PATH_INFO*, UINT32,
                                         DISPLAYCONFIG_MODE_INFO*, UINT32);

// Table of the display procedures found in user32.dll; each pointer stays null unless that exact
// export name was found, so every caller below must test it before calling.
struct User32 {
  EnumDisplayDevicesFn enumDisplayDevices = nullptr;
  EnumDisplaySettingsExFn enumDisplaySettingsEx = nullptr;
  ChangeDisplaySettingsExFn changeDisplaySettingsEx = nullptr;
  GetDisplayConfigBufferSizesFn getDisplayConfigBufferSizes = nullptr;
  QueryDisplayConfigFn queryDisplayConfig = nullptr;
  DisplayConfigGetDeviceInfoFn displayConfigGetDeviceInfo = nullptr;
  SetDisplayConfigFn setDisplayConfig = nullptr;
};

// Looks up `name` in `module` and returns it as the typed pointer `Fn`; a name the module does not
// export comes back null because GetProcAddress then returns NULL.
template <typename Fn>
Fn procedure(HMODULE module, const char* name) {
  // FARPROC is a placeholder type; going through void(*)() says the cast is meant.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Loaded once for the life of the process; a missing procedure stays null.
const User32& user32() {
  // A function-local static initialised by a lambda runs once, and the language makes that first
  // initialisation thread-safe, so concurrent first calls load the library only once; the module
  // is never freed, so the pointers stay valid for the process.
  static const User32 procedures = [] {
    User32 p;
    HMODULE module = LoadLibraryW(L"user32.dll");
    // When user32.dll cannot be loaded, every pointer stays null and each WindowsPlatform method
    // answers its failure value.
    if (!module) return p;
    p.enumDisplayDevices = procedure<EnumDisplayDevicesFn>(module, "EnumDisplayDevicesW");
    p.enumDisplaySettingsEx = procedure<EnumDisplaySettingsExFn>(module, "EnumDisplaySettingsExW");
    p.changeDisplaySettingsEx =
        procedure<ChangeDisplaySettingsExFn>(module, "ChangeDisplaySettingsExW");
    p.getDisplayConfigBufferSizes =
        procedure<GetDisplayConfigBufferSizesFn>(module, "GetDisplayConfigBufferSizes");
    p.queryDisplayConfig = procedure<QueryDisplayConfigFn>(module, "QueryDisplayConfig");
    p.displayConfigGetDeviceInfo =
        procedure<DisplayConfigGetDeviceInfoFn>(module, "DisplayConfigGetDeviceInfo");
    p.setDisplayConfig = procedure<SetDisplayConfigFn>(module, "SetDisplayConfig");
    return p;
  }();
  return procedures;
}

// Each override forwards to the matching pointer, and when it is null returns the failure value
// its function uses: FALSE for the two enumerations, DISP_CHANGE_FAILED for
// ChangeDisplaySettingsExW, ERROR_NOT_SUPPORTED for the display-configuration calls.
class WindowsPlatform final : public Platform {
 public:
  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override {
    // The pointer is read into a local so the null test and the call use the same value; user32()
    // loads only on its first call.
    const auto fn = user32().enumDisplayDevices;
    return fn ? fn(device, index, record, flags) : FALSE;
  }

  BOOL EnumDisplaySettingsExW(const WCHAR* device, DWORD mode, DEVMODEW* record,
                              DWORD flags) override {
    const auto fn = user32().enumDisplaySettingsEx;
    return fn ? fn(device, mode, record, flags) : FALSE;
  }

  LONG ChangeDisplaySettingsExW(const WCHAR* device, DEVMODEW* mode, DWORD flags) override {
    const auto fn = user32().changeDisplaySettingsEx;
    // The window handle and the last parameter are passed as null because the Platform interface
    // takes neither.
    return fn ? fn(device, mode, nullptr, flags, nullptr) : DISP_CHANGE_FAILED;
  }

  LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) override {
    const auto fn = user32().getDisplayConfigBufferSizes;
    return fn ? fn(flags, pathCount, modeCount) : ERROR_NOT_SUPPORTED;
  }

  LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                          UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                          DISPLAYCONFIG_TOPOLOGY_ID* topology) override {
    const auto fn = user32().queryDisplayConfig;
    return fn ? fn(flags, pathCount, paths, modeCount, modes, topology) : ERROR_NOT_SUPPORTED;
  }

  LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) override {
    const auto fn = user32().displayConfigGetDeviceInfo;
    return fn ? fn(request) : ERROR_NOT_SUPPORTED;
  }

  LONG SetDisplayConfig(UINT32 pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                        DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags) override {
    const auto fn = user32().setDisplayConfig;
    return fn ? fn(pathCount, paths, modeCount, modes, flags) : ERROR_NOT_SUPPORTED;
  }
};

}  // namespace

Platform& Platform::Default() {
  // Created on first use and never deleted, so the same instance stays usable even while other
  // statics are destroyed at exit.
  static WindowsPlatform* platform = new WindowsPlatform();
  return *platform;
}

}  // namespace tessaview
