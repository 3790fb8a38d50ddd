/*
 * Normalises and splits paths in Windows or slash style. volumeNameLength finds a leading drive
 * such as "C:" or a \\server\share prefix. cleanPath keeps that prefix, changes its separators to
 * the style's own, and collapses the rest. joinPath and parentFolder both build on these two. '/'
 * counts as a separator in both styles, and '\' only in Windows style.
 */
#include "windows/base/file_path.h"

namespace tessaview {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char separatorOf(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

}  // namespace

bool isPathSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

// Returns 0 outside Windows style. For "\\srv\share\x" it returns 11, the length of "\\srv\share",
// so the separator after the share name stays with the rest of the path.
std::size_t volumeNameLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::kWindows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  // \\server\share: two separators, a server name, a separator, a share name.
  const auto sep = [&](std::size_t i) { return isPathSeparator(path[i], style); };
  // A third separator right after the leading two means there is no server name, so the path has
  // no volume.
  if (path.size() < 5 || !sep(0) || !sep(1) || sep(2)) return 0;
  std::size_t i = 3;
  while (i < path.size() && !sep(i)) ++i;
  // The share name must be non-empty, otherwise there is no volume.
  if (i + 1 >= path.size() || sep(i + 1)) return 0;
  ++i;
  while (i < path.size() && !sep(i)) ++i;
  return i;
}

std::string cleanPath(std::string_view path, PathStyle style) {
  const char separator = separatorOf(style);
  const std::size_t volume = volumeNameLength(path, style);
  std::string out(path.substr(0, volume));
  for (char& c : out) {
    if (isPathSeparator(c, style)) c = separator;
  }
  const std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    // A lone UNC volume stays as it is; a drive or nothing means its current folder.
    if (volume > 2) return out;
    return out + ".";
  }

  const bool rooted = isPathSeparator(rest[0], style);
  const std::size_t base = out.size();  // names start after the volume and root
  if (rooted) out += separator;
  const std::size_t top = out.size();
  // Before this point out holds the root, or ".." names that cannot be cancelled.
  std::size_t dotdot = top;  // ".." may not back up before this point
  const std::size_t n = rest.size();
  std::size_t r = 0;
  const auto endOfName = [&](std::size_t i) { return i == n || isPathSeparator(rest[i], style); };
  while (r < n) {
    if (isPathSeparator(rest[r], style)) {
      ++r;
    } else if (rest[r] == '.' && endOfName(r + 1)) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && endOfName(r + 2)) {
      r += 2;
      // Drops the last name written: "a/b/.." becomes "a", and "a/.." becomes empty, which later
      // turns into ".".
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != separator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() > base) out += separator;
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() > top) out += separator;
      while (r < n && !isPathSeparator(rest[r], style)) out += rest[r++];
    }
  }
  if (out.size() == base) out += '.';
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts, PathStyle style) {
  std::string joined;
  bool any = false;
  for (std::string_view part : parts) {
    // Empty parts are skipped. If every part is empty the result is "", not ".".
    if (part.empty()) continue;
    if (any) joined += separatorOf(style);
    joined += part;
    any = true;
  }
  if (!any) return "";
  return cleanPath(joined, style);
}

std::string parentFolder(std::string_view path, PathStyle style) {
  const std::size_t volume = volumeNameLength(path, style);
  std::size_t end = path.size();
  while (end > volume && !isPathSeparator(path[end - 1], style)) --end;
  const std::string folder = cleanPath(path.substr(volume, end - volume), style);
  // For a bare UNC volume such as "\\srv\share", the parent is the volume itself.
  if (folder == "." && volume > 2) return std::string(path.substr(0, volume));
  std::string out(path.substr(0, volume));
  for (char& c : out) {
    if (isPathSeparator(c, style)) c = separatorOf(style);
  }
  return out + folder;
}

}  // namespace tessaview
