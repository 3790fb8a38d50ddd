// The platform on Windows: user32.dll's display functions and SetupAPI's
// device lookup, loaded by name on first use and kept; a procedure the system
// lacks answers as a failure.
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <vector>

#include "src/display/platform.h"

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

// Pointers resolved from user32.dll. Each is null when the library failed to load or lacks that
// export, and the matching WindowsPlatform method then returns its failure value.
struct User32 {
  EnumDisplayDevicesFn enumDisplayDevices = nullptr;
  EnumDisplaySettingsExFn enumDisplaySettingsEx = nullptr;
  ChangeDisplaySettingsExFn changeDisplaySettingsEx = nullptr;
  GetDisplayConfigBufferSizesFn getDisplayConfigBufferSizes = nullptr;
  QueryDisplayConfigFn queryDisplayConfig = nullptr;
  DisplayConfigGetDeviceInfoFn displayConfigGetDeviceInfo = nullptr;
  SetDisplayConfigFn setDisplayConfig = nullptr;
};

// GetProcAddress yields null for a missing name, and the casts keep it null, so callers test the
// result directly.
template <typename Fn>
Fn procedure(HMODULE module, const char* name) {
  // FARPROC is a placeholder type; going through void(*)() says the cast is meant.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Loaded once for the life of the process; a missing procedure stays null.
const User32& user32() {
  // A function-local static is initialised once even under concurrent first calls. The module is
  // never freed, so the pointers stay valid for the process.
  static const User32 procedures = [] {
    User32 p;
    HMODULE module = LoadLibraryW(L"user32.dll");
    // If user32.dll does not load, every pointer stays null.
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

// SetupAPI, which finds a monitor device's registry key from its device path.
using SetupDiGetClassDevsFn = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using SetupDiOpenDeviceInterfaceFn = BOOL(WINAPI*)(HDEVINFO, PCWSTR, DWORD,
                                                   PSP_DEVICE_INTERFACE_DATA);
using SetupDiGetDeviceInterfaceDetailFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD,
                                                        PDWORD, PSP_DEVINFO_DATA);
using SetupDiOpenDevRegKeyFn = HKEY(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD,
                                             REGSAM);
using SetupDiDestroyDeviceInfoListFn = BOOL(WINAPI*)(HDEVINFO);

// The SetupAPI procedures that GetMonitorEdid needs. Each is null if missing.
struct SetupApi {
  SetupDiGetClassDevsFn getClassDevs = nullptr;
  SetupDiOpenDeviceInterfaceFn openDeviceInterface = nullptr;
  SetupDiGetDeviceInterfaceDetailFn getDeviceInterfaceDetail = nullptr;
  SetupDiOpenDevRegKeyFn openDevRegKey = nullptr;
  SetupDiDestroyDeviceInfoListFn destroyDeviceInfoList = nullptr;

  // GetMonitorEdid uses all five together, so it runs only when none is null.
  bool complete() const {
    return getClassDevs && openDeviceInterface && getDeviceInterfaceDetail && openDevRegKey &&
           destroyDeviceInfoList;
  }
};

const SetupApi& setupApi() {
  // Loaded once like user32(). A library that fails to load leaves every pointer null and
  // complete() false.
  static const SetupApi procedures = [] {
    SetupApi p;
    HMODULE module = LoadLibraryW(L"setupapi.dll");
    if (!module) return p;
    p.getClassDevs = procedure<SetupDiGetClassDevsFn>(module, "SetupDiGetClassDevsW");
    p.openDeviceInterface =
        procedure<SetupDiOpenDeviceInterfaceFn>(module, "SetupDiOpenDeviceInterfaceW");
    p.getDeviceInterfaceDetail =
        procedure<SetupDiGetDeviceInterfaceDetailFn>(module, "SetupDiGetDeviceInterfaceDetailW");
    p.openDevRegKey = procedure<SetupDiOpenDevRegKeyFn>(module, "SetupDiOpenDevRegKey");
    p.destroyDeviceInfoList =
        procedure<SetupDiDestroyDeviceInfoListFn>(module, "SetupDiDestroyDeviceInfoList");
    return p;
  }();
  return procedures;
}

// GUID_DEVINTERFACE_MONITOR, the interface class of monitor device paths.
constexpr GUID kMonitorInterface = {
    0xe6f07b5f, 0xee97, 0x4a90, {0xb0, 0x76, 0x33, 0xf5, 0x7b, 0xf4, 0xea, 0xa7}};

// The monitor device's own registry key (its device parameters), found from
// an interface path; null when no present monitor has that path.
HKEY monitorDeviceKey(const SetupApi& api, HDEVINFO set, const WCHAR* devicePath) {
  // Opens the monitor's interface in the set, asks the detail size, reads the detail to get the
  // device, then opens the device's registry key for querying. Any failed step yields null.
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  if (!api.openDeviceInterface(set, devicePath, 0, &interfaceData)) return nullptr;
  DWORD needed = 0;
  // This sizing call is expected to fail with only `needed` set, so its result is ignored.
  api.getDeviceInterfaceDetail(set, &interfaceData, nullptr, 0, &needed, nullptr);
  // A size below the fixed header means there is no usable detail.
  if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return nullptr;
  std::vector<BYTE> detailBuffer(needed);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(detailBuffer.data());
  // cbSize is the fixed structure's size, not the buffer's length, as SetupAPI checks it.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  if (!api.getDeviceInterfaceDetail(set, &interfaceData, detail, needed, nullptr, &device)) {
    return nullptr;
  }
  // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE. It is mapped to null so callers
  // test one value.
  const HKEY key = api.openDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  return key == INVALID_HANDLE_VALUE ? nullptr : key;
}

// Forwards each display call to the loaded procedure. When the procedure is missing, the result is
// FALSE, DISP_CHANGE_FAILED or ERROR_NOT_SUPPORTED according to the call's result type.
class WindowsPlatform final : public Platform {
 public:
  BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* record,
                           DWORD flags) override {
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
    // The window and parameter arguments are passed as null.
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

  // The EDID value of the monitor device's registry key.
  LONG GetMonitorEdid(const WCHAR* devicePath, BYTE* block, UINT32* size) override {
    // A null block is allowed only with *size 0, which asks for the size alone.
    if (!devicePath || !size || (*size > 0 && !block)) return ERROR_INVALID_PARAMETER;
    const SetupApi& api = setupApi();
    // Any missing SetupAPI procedure reports the lookup as unsupported.
    if (!api.complete()) return ERROR_NOT_SUPPORTED;
    // Only present monitors exposing the monitor interface are searched, so a path of an unplugged
    // monitor ends as ERROR_FILE_NOT_FOUND.
    const HDEVINFO set = api.getClassDevs(&kMonitorInterface, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return ERROR_FILE_NOT_FOUND;
    const HKEY key = monitorDeviceKey(api, set, devicePath);
    // The device set is freed as soon as the key is found. The key is its own handle and is closed
    // after the query.
    api.destroyDeviceInfoList(set);
    if (!key) return ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    // In: the caller's buffer size. Out: the value's length.
    DWORD bytes = *size;
    const LONG result = RegQueryValueExW(key, L"EDID", nullptr, &type, block, &bytes);
    RegCloseKey(key);
    // ERROR_MORE_DATA means the buffer was too short. The needed length goes back through *size.
    if (result == ERROR_MORE_DATA) {
      *size = bytes;
      return ERROR_INSUFFICIENT_BUFFER;
    }
    // A missing value or one that is not REG_BINARY counts as no EDID.
    if (result != ERROR_SUCCESS || type != REG_BINARY) return ERROR_FILE_NOT_FOUND;
    // Asked with no buffer: the registry answers the size alone.
    const bool sizeOnly = block == nullptr && bytes > 0;
    *size = bytes;
    // For example, a call with *size 0 and a null block on a 256-byte EDID gets
    // ERROR_INSUFFICIENT_BUFFER with *size 256, then can retry with a 256-byte buffer.
    return sizeOnly ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
  }
};

}  // namespace

// Created once, safely under concurrent first calls, and never deleted.
Platform& Platform::Default() {
  static WindowsPlatform* platform = new WindowsPlatform();
  return *platform;
}

}  // namespace tessaview
