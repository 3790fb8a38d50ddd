#include "windows/display/executor.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "windows/base/unicode.h"
#include "windows/display/command.h"

namespace tessaview {
namespace {

constexpr char kSwitcher[] = "DisplaySwitch.exe";
constexpr std::chrono::milliseconds kPauseAfterExtend{350};
constexpr WORD kDevModeSize = 220;
constexpr DWORD kChangedFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr DWORD kRecordFlags = CDS_UPDATEREGISTRY | CDS_NORESET;
constexpr DWORD kDefaultWidth = 1920;
constexpr DWORD kDefaultHeight = 1080;

bool fitsLong(std::int64_t value) {
  return value >= std::numeric_limits<LONG>::min() && value <= std::numeric_limits<LONG>::max();
}

// The device name as it may appear in the one-line error; a NUL would end
// the text for most readers, so it is shown as U+FFFD.
std::string printableDeviceName(const std::string& deviceName) {
  std::string out;
  for (char c : deviceName) {
    if (c == '\0') {
      appendUtf8(out, kReplacementCharacter);
    } else {
      out += c;
    }
  }
  return out;
}

// Everything one execution looked up so far: the connected map (by Display
// ID, by device name, and by each member that was given a spare display) and
// the spare displays not yet given out.
struct Resolver {
  std::map<std::string, const ConnectedDisplay*> byName;
  std::deque<const ConnectedDisplay*> spare;

  Resolver(const std::vector<ConnectedDisplay>& connected, std::string_view command) {
    for (const ConnectedDisplay& display : connected) {
      byName[display.ID] = &display;
      byName[display.DeviceName] = &display;
      if (command.find(display.ID) == std::string_view::npos &&
          command.find(display.DeviceName) == std::string_view::npos) {
        spare.push_back(&display);
      }
    }
  }

  const ConnectedDisplay* resolve(const std::string& member) {
    const auto found = byName.find(member);
    if (found != byName.end()) return found->second;
    if (spare.empty()) return nullptr;
    const ConnectedDisplay* display = spare.front();
    spare.pop_front();
    byName[member] = display;
    return display;
  }
};

// Records the change of one display for the segment; a problem is returned
// as its part of the error, nothing when the system took the change.
std::optional<std::string> changeOneDisplay(Platform& platform, const ConnectedDisplay& display,
                                            const Segment& segment, bool makePrimary) {
  const std::optional<WideText> device = toWide(display.DeviceName);
  if (!device) return printableDeviceName(display.DeviceName) + " (device name holds a NUL)";
  if (!segment.SwitchedOff && !(fitsLong(segment.OriginX) && fitsLong(segment.OriginY))) {
    return display.DeviceName + " (origin " + std::to_string(segment.OriginX) + "," +
           std::to_string(segment.OriginY) + " out of range)";
  }

  DEVMODEW mode{};
  mode.dmSize = kDevModeSize;
  platform.EnumDisplaySettingsExW(device->c_str(), ENUM_CURRENT_SETTINGS, &mode, 0);
  mode.dmFields = kChangedFields;
  DWORD flags = kRecordFlags;
  if (segment.SwitchedOff) {
    mode.dmPelsWidth = 0;
    mode.dmPelsHeight = 0;
  } else {
    if (mode.dmPelsWidth == 0) {
      mode.dmPelsWidth = kDefaultWidth;
      mode.dmPelsHeight = kDefaultHeight;
    }
    mode.dmPosition = {static_cast<LONG>(segment.OriginX), static_cast<LONG>(segment.OriginY)};
    if (makePrimary) flags |= CDS_SET_PRIMARY;
  }
  const LONG result = platform.ChangeDisplaySettingsExW(device->c_str(), &mode, flags);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    return display.DeviceName + " (result " + std::to_string(result) + ")";
  }
  return std::nullopt;
}

}  // namespace

Status executeWindowsPresetCommand(Env& env, Platform& platform, std::string_view command,
                                   const std::vector<ConnectedDisplay>& connected,
                                   std::vector<std::string>* unmatched) {
  const std::string_view trimmed = trimSpace(command);
  if (const std::optional<std::string> mode = switchCommandMode(trimmed)) {
    return env.RunAndWait(kSwitcher, {*mode}, Env::kNoTimeLimit);
  }

  const std::vector<std::string> segments = parseQuotedSegments(trimmed);
  // One segment naming several displays is a plain mirror, which the switcher
  // does in one step. The test is deliberately case-sensitive.
  if (segments.size() == 1 && segments[0].find('+') != std::string::npos &&
      segments[0].find("enabled:false") == std::string::npos) {
    return env.RunAndWait(kSwitcher, {"/clone"}, Env::kNoTimeLimit);
  }

  Resolver resolver(connected, trimmed);
  if (segments.size() >= 2) {
    // Extending first switches on every display the segments may place; a
    // failure here still leaves the segments worth carrying out.
    env.RunAndWait(kSwitcher, {"/extend"}, Env::kNoTimeLimit).IgnoreError();
    env.Sleep(kPauseAfterExtend);
  }

  // Every change is made even after a refusal, so the system is never left
  // with half a command pending; the problems are reported together.
  std::vector<std::string> problems;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const Segment segment = readSegment(segments[k]);
    for (std::size_t l = 0; l < segment.Members.size(); ++l) {
      const ConnectedDisplay* display = resolver.resolve(segment.Members[l]);
      if (display == nullptr) {
        if (unmatched != nullptr) unmatched->push_back(segment.Members[l]);
        continue;
      }
      // The first member of the first segment becomes primary when placed at x 0.
      const bool makePrimary = k == 0 && l == 0 && segment.OriginX == 0;
      if (std::optional<std::string> problem =
              changeOneDisplay(platform, *display, segment, makePrimary)) {
        problems.push_back(std::move(*problem));
      }
    }
  }

  const LONG committed = platform.ChangeDisplaySettingsExW(nullptr, nullptr, 0);
  if (committed != DISP_CHANGE_SUCCESSFUL) {
    problems.push_back("commit (result " + std::to_string(committed) + ")");
  }
  if (problems.empty()) return Status::OK();
  std::string message = "display changes refused:";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    message += (i == 0 ? " " : ", ") + problems[i];
  }
  return Status::IOError(message);
}

}  // namespace tessaview
