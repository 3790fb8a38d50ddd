// Path cleaning: a relative path never cleans to a rooted path, nor on
// Windows to one with a drive or device volume.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/base/file_path.h"

using namespace tessaview;

namespace {

bool relative(std::string_view path, PathStyle style) {
  return volumeNameLength(path, style) == 0 && (path.empty() || !isPathSeparator(path[0], style));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  for (PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
    const std::string clean = cleanPath(path, style);
    if (clean.empty()) std::abort();
    if (relative(path, style) && !relative(clean, style)) std::abort();
    parentFolder(path, style);
  }
  return 0;
}
