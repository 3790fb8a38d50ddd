// Lexical path handling for the presets file: joining, normalising and the
// containing folder, with the rules of either platform.
#ifndef TESSAVIEW_BASE_FILE_PATH_H_
#define TESSAVIEW_BASE_FILE_PATH_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaview {

// kWindows: "\" and "/" both separate, "\" is written, and a path may start
// with a volume ("C:" or "\\server\share").
enum class PathStyle { kPosix, kWindows };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

bool isPathSeparator(char c, PathStyle style);

// Length of the leading volume name; 0 for posix paths.
std::size_t volumeNameLength(std::string_view path, PathStyle style);

// The shortest equivalent path by lexical processing: one separator between
// names, no "." names, ".." resolved against the name before it, no trailing
// separator; "." for an empty path.
std::string cleanPath(std::string_view path, PathStyle style);

// The non-empty parts joined with the separator, then cleaned; "" when every
// part is empty.
std::string joinPath(std::initializer_list<std::string_view> parts, PathStyle style);

// The path without its last name, cleaned.
std::string parentFolder(std::string_view path, PathStyle style);

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_FILE_PATH_H_
