// The Win32 display records and constants. The Windows build takes them from
// <windows.h>; other builds declare them here from the documented layout so the
// same display code compiles against the simulated platform.
#ifndef TESSAVIEW_DISPLAY_WIN32_TYPES_H_
#define TESSAVIEW_DISPLAY_WIN32_TYPES_H_

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

using BOOL = int;
using WORD = std::uint16_t;
using UINT16 = std::uint16_t;
using DWORD = std::uint32_t;
using UINT32 = std::uint32_t;
using LONG = std::int32_t;
using WCHAR = char16_t;  // UTF-16 code unit, as on Windows

struct POINTL {
  LONG x;
  LONG y;
};

struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};

struct DEVMODEW {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  // On Windows a union whose printer variant (eight shorts) has the same size;
  // only the display variant is used here.
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;  // a union with dmNup on Windows
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};

// The display-configuration records, with the enumerations' fields as UINT32.
struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

struct DISPLAYCONFIG_RATIONAL {
  UINT32 Numerator;
  UINT32 Denominator;
};

struct DISPLAYCONFIG_PATH_SOURCE_INFO {
  LUID adapterId;
  UINT32 id;
  UINT32 modeInfoIdx;
  UINT32 statusFlags;
};

struct DISPLAYCONFIG_PATH_TARGET_INFO {
  LUID adapterId;
  UINT32 id;
  UINT32 modeInfoIdx;
  UINT32 outputTechnology;
  UINT32 rotation;
  UINT32 scaling;
  DISPLAYCONFIG_RATIONAL refreshRate;
  UINT32 scanLineOrdering;
  BOOL targetAvailable;
  UINT32 statusFlags;
};

struct DISPLAYCONFIG_PATH_INFO {
  DISPLAYCONFIG_PATH_SOURCE_INFO sourceInfo;
  DISPLAYCONFIG_PATH_TARGET_INFO targetInfo;
  UINT32 flags;
};

struct DISPLAYCONFIG_MODE_INFO {
  UINT32 infoType;
  UINT32 id;
  LUID adapterId;
  // On Windows a union of the target, source and desktop-image modes, none of
  // which is read here.
  std::uint64_t modeInfo[6];
};

struct DISPLAYCONFIG_DEVICE_INFO_HEADER {
  UINT32 type;
  UINT32 size;
  LUID adapterId;
  UINT32 id;
};

struct DISPLAYCONFIG_SOURCE_DEVICE_NAME {
  DISPLAYCONFIG_DEVICE_INFO_HEADER header;
  WCHAR viewGdiDeviceName[32];
};

struct DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS {
  UINT32 value;  // bit 0: the friendly name comes from the monitor's EDID
};

struct DISPLAYCONFIG_TARGET_DEVICE_NAME {
  DISPLAYCONFIG_DEVICE_INFO_HEADER header;
  DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS flags;
  UINT32 outputTechnology;
  UINT16 edidManufactureId;
  UINT16 edidProductCodeId;
  UINT32 connectorInstance;
  WCHAR monitorFriendlyDeviceName[64];
  WCHAR monitorDevicePath[128];
};

constexpr UINT32 QDC_ONLY_ACTIVE_PATHS = 0x00000002;
constexpr UINT32 DISPLAYCONFIG_PATH_ACTIVE = 0x00000001;
constexpr UINT32 DISPLAYCONFIG_PATH_MODE_IDX_INVALID = 0xFFFFFFFF;
constexpr UINT32 DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME = 1;
constexpr UINT32 DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME = 2;
constexpr UINT32 DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI = 5;
constexpr UINT32 DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL = 10;
constexpr UINT32 DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED = 11;
constexpr UINT32 DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED = 13;
constexpr UINT32 DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL = 0x80000000;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
constexpr DWORD DISPLAY_DEVICE_MIRRORING_DRIVER = 0x00000008;

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFE;

constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;

constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
constexpr DWORD CDS_SET_PRIMARY = 0x00000010;
constexpr DWORD CDS_NORESET = 0x10000000;

constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_BADPARAM = -5;
#endif  // _WIN32

static_assert(sizeof(DISPLAY_DEVICEW) == 840, "DISPLAY_DEVICEW must match Win32");
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW must match Win32");
static_assert(sizeof(DISPLAYCONFIG_PATH_INFO) == 72, "DISPLAYCONFIG_PATH_INFO must match Win32");
static_assert(sizeof(DISPLAYCONFIG_MODE_INFO) == 64, "DISPLAYCONFIG_MODE_INFO must match Win32");
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84,
              "DISPLAYCONFIG_SOURCE_DEVICE_NAME must match Win32");
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420,
              "DISPLAYCONFIG_TARGET_DEVICE_NAME must match Win32");

#endif  // TESSAVIEW_DISPLAY_WIN32_TYPES_H_
