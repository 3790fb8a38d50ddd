// Apply mode: carry out one preset chosen on the command line by its ID or by
// part of its name and, when that succeeded, record it as the last applied
// one and save.
#ifndef TESSAVIEW_MAIN_APPLY_MODE_H_
#define TESSAVIEW_MAIN_APPLY_MODE_H_

#include <string>
#include <string_view>

#include "src/base/env.h"
#include "src/display/platform.h"
#include "src/store/presets.h"
#include "src/store/store.h"

namespace tessaview {

// The first preset, spaces and presets in document order, whose ID equals
// `query` or whose name contains it, both ignoring letter case; null when
// none does. The query is taken as typed: spaces at its ends count.
const DisplayPreset* findPreset(const PresetsRoot& root, std::string_view query);

struct ApplyResult {
  int ExitCode = 0;  // 0 done, 1 nothing matched, 3 the change or the save failed
  std::string Output;
  std::string Error;
};

// Runs the matching preset's command against the connected list enumerated
// when the store was opened. When the command succeeded, records the preset as
// the last applied one, saves and claims success on standard output; a failed
// command is reported on standard error and changes nothing in the document
// or its file. A failed save gets a line on standard error too. Nothing is
// run, saved or written when no preset matches; standard error says so.
ApplyResult runApplyMode(Store& store, Env& env, Platform& platform, std::string_view query);

}  // namespace tessaview

#endif  // TESSAVIEW_MAIN_APPLY_MODE_H_
