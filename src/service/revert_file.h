// The file that keeps a pending revert beside the presets file while it
// waits, so that it outlives the process that armed it, and the revert that
// a start carries out when that process ended without it.
#ifndef TESSAVIEW_SERVICE_REVERT_FILE_H_
#define TESSAVIEW_SERVICE_REVERT_FILE_H_

#include <string>

#include "src/base/env.h"
#include "src/base/status.h"
#include "src/display/platform.h"
#include "src/store/presets_json.h"
#include "src/store/store.h"

namespace tessaview {

// "pending-revert.json" in the presets file's folder.
std::string pendingRevertPath(const Store& store);

// Writes the record atomically (readable by the user only), creating the
// folder first.
Status writePendingRevertFile(Store& store, const PendingRevertRecord& record);

// Removes the file, if there is one.
void removePendingRevertFile(Store& store);

// Carries out the revert that a process which has ended left pending: the
// arrangement comes back and the record before the apply is put back (only
// when the arrangement did come back), and the file is removed. Returns one
// line saying what happened, without a line feed; empty when nothing was
// left pending, or when the process that armed it still runs.
std::string revertLeftByEndedProcess(Store& store, Platform& platform);

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_REVERT_FILE_H_
