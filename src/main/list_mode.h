// List mode: every space with its presets, as plain lines.
#ifndef TESSAVIEW_MAIN_LIST_MODE_H_
#define TESSAVIEW_MAIN_LIST_MODE_H_

#include <string>

#include "src/store/presets.h"

namespace tessaview {

// For each space a "Space:" line, then two lines for each of its presets,
// numbered from 1 within the space. Texts appear exactly as stored.
std::string formatListing(const PresetsRoot& root);

}  // namespace tessaview

#endif  // TESSAVIEW_MAIN_LIST_MODE_H_
