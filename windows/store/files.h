// The file operations behind the presets file. Paths are UTF-8; the Windows
// implementation passes them to the wide (UTF-16) file API.
#ifndef TESSAVIEW_STORE_FILES_H_
#define TESSAVIEW_STORE_FILES_H_

#include <optional>
#include <string>
#include <string_view>

#include "windows/display/status.h"

namespace tessaview {

// The current user's home directory (the user profile folder on Windows), or
// nothing when it is not set.
std::optional<std::string> homeDirectory();

// True when the file system has any entry at `path`.
bool pathExists(const std::string& path);

// Reads the whole file into `*contents`. On failure `*missing` tells whether
// the reason is that nothing is at the path.
Status readWholeFile(const std::string& path, std::string* contents, bool* missing);

// Replaces the file's content as one step: the bytes go to a new file in the
// same folder, are flushed to disk, and that file is then renamed over `path`.
// A crash leaves either the old file or the new one.
Status writeFileAtomically(const std::string& path, std::string_view contents);

// Creates the folder and its missing parents (permission bits 0755).
Status createFolders(const std::string& path);

// Renames `from` to `to`; fails rather than replace anything at `to`.
Status renameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace tessaview

#endif  // TESSAVIEW_STORE_FILES_H_
