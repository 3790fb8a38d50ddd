// The record of the monitors seen, as the JSON file monitors.json beside the
// presets file.
#ifndef TESSAVIEW_STORE_MONITORS_FILE_H_
#define TESSAVIEW_STORE_MONITORS_FILE_H_

#include <string>

#include "src/base/status.h"
#include "src/display/monitors_seen.h"

namespace tessaview {

// The version this program writes; a record with a higher one is a later
// program's.
inline constexpr int kMonitorsFileVersion = 1;

std::string encodeMonitorsFile(const MonitorsSeen& seen);

// What a record file holds, as far as this program can tell.
enum class MonitorsFileKind { kUsable, kLater, kUnusable };

// Reads `bytes` into `*seen`. A record of a later version is read for the
// members this version knows, monitor by monitor, skipping a monitor it
// cannot read; `*reason` tells why a file is unusable.
MonitorsFileKind decodeMonitorsFile(const std::string& bytes, MonitorsSeen* seen,
                                    std::string* reason);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_MONITORS_FILE_H_
