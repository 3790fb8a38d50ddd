#include "src/base/file_path.h"

#include "src/base/unicode.h"

namespace tessaview {
namespace {

char separatorOf(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

bool isWindowsSeparator(char c) { return c == '/' || c == '\\'; }

// `path` starts with `prefix` ignoring letter case, either separator standing
// for "\", and the prefix ends at a separator or at the end of the path.
bool hasPrefixFold(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] == '\\' ? !isWindowsSeparator(path[i])
                          : lowerAscii(prefix[i]) != lowerAscii(path[i])) {
      return false;
    }
  }
  return path.size() == prefix.size() || isWindowsSeparator(path[prefix.size()]);
}

// A UNC volume's length: the host and the share after the first `start` bytes.
std::size_t uncLength(std::string_view path, std::size_t start) {
  int separators = 0;
  for (std::size_t i = start; i < path.size(); ++i) {
    if (isWindowsSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

}  // namespace

bool isPathSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

std::size_t volumeNameLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::kWindows) return 0;
  // Any character before the colon: not every Windows function insists on a letter.
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.empty() || !isWindowsSeparator(path[0])) return 0;
  if (hasPrefixFold(path, "\\\\.\\UNC")) return uncLength(path, 8);
  // Device paths (\\.\, \\?\, \??\): the name after the prefix is part of the volume.
  if (hasPrefixFold(path, "\\\\.") || hasPrefixFold(path, "\\\\?") || hasPrefixFold(path, "\\??")) {
    if (path.size() == 3) return 3;
    std::size_t end = 4;
    while (end < path.size() && !isWindowsSeparator(path[end])) ++end;
    return end;
  }
  if (path.size() >= 2 && isWindowsSeparator(path[1])) return uncLength(path, 2);
  return 0;
}

std::string cleanPath(std::string_view path, PathStyle style) {
  const char separator = separatorOf(style);
  const std::size_t volume = volumeNameLength(path, style);
  const std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    // A lone UNC volume stays as it is; a drive or nothing means its current folder.
    if (volume > 1 && isPathSeparator(path[0], style) && isPathSeparator(path[1], style)) {
      std::string out(path);
      for (char& c : out) {
        if (isPathSeparator(c, style)) c = separator;
      }
      return out;
    }
    return std::string(path) + ".";
  }
  std::string out(path.substr(0, volume));
  for (char& c : out) {
    if (isPathSeparator(c, style)) c = separator;
  }

  const bool rooted = isPathSeparator(rest[0], style);
  const std::size_t base = out.size();  // names start after the volume and root
  if (rooted) out += separator;
  const std::size_t top = out.size();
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

  // Cleaning must not turn a relative path into a drive or device path
  // ("a/../c:/b" into "c:\b", "\\a\..\??\c:\x" into "\\??\c:\x"); a path
  // that came through unchanged is left as it was given.
  if (style == PathStyle::kWindows && volume == 0 && rest.substr(0, out.size()) != out) {
    const std::size_t firstName = out.find_first_of("\\/");
    if (out.substr(0, firstName).find(':') != std::string::npos) return ".\\" + out;
    if (out.size() >= 3 && out[0] == separator && out[1] == '?' && out[2] == '?') {
      return "\\." + out;
    }
  }
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts, PathStyle style) {
  std::string joined;
  bool any = false;
  for (std::string_view part : parts) {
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
  if (folder == "." && volume > 2) return std::string(path.substr(0, volume));
  std::string out(path.substr(0, volume));
  for (char& c : out) {
    if (isPathSeparator(c, style)) c = separatorOf(style);
  }
  return out + folder;
}

}  // namespace tessaview
