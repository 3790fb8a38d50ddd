#include "src/display/arrangement_engine.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "src/base/unicode.h"
#include "src/display/pending_changes.h"

namespace tessaview {
namespace {

constexpr UINT32 kApplyFlags = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE;
constexpr UINT32 kValidateFlags = SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG;
constexpr DWORD kRecordFlags = CDS_UPDATEREGISTRY | CDS_NORESET;
// ERROR_BAD_CONFIGURATION: no mode fits a signal or rate exactly as sent.
constexpr LONG kNoModeFits = 1610;

}  // namespace

LONG ConfigurationEngine::setConfig(SuppliedConfiguration& supplied, UINT32 flags) {
  return platform_.SetDisplayConfig(
      static_cast<UINT32>(supplied.paths.size()), supplied.paths.data(),
      static_cast<UINT32>(supplied.modes.size()), supplied.modes.data(), flags);
}

Status ConfigurationEngine::refusal(LONG result, const Arrangement& wanted) {
  if (result == ERROR_SUCCESS) return Status::OK();
  if (result == kSessionCannotChange) return Status::IOError(kSessionCannotChangeText);
  return Status::IOError("Windows refused the arrangement (" + win32ErrorText(result) +
                         "): " + describeArrangement(wanted));
}

Status ConfigurationEngine::validate(const Arrangement& wanted) {
  allowChanges_ = false;
  SuppliedConfiguration supplied = supplyArrangement(now_, wanted);
  LONG result = setConfig(supplied, kValidateFlags);
  // Rates are sent as the records give them, which a driver may list a
  // little differently; Windows then picks the nearest, and the check after
  // the apply decides whether that is what was asked.
  if (result == kNoModeFits) {
    result = setConfig(supplied, kValidateFlags | SDC_ALLOW_CHANGES);
    allowChanges_ = result == ERROR_SUCCESS;
  }
  validated_ = result;
  return refusal(result, wanted);
}

std::optional<std::size_t> ConfigurationEngine::cardLimit(const RequestedArrangement& requested,
                                                          std::size_t mirror) {
  const std::vector<std::size_t>& shown = requested.Mirrors[mirror];
  // The wanted arrangement with this mirror's displays outside `kept` off,
  // and the other mirrors each down to one display, so that only this
  // mirror's card is tried.
  const auto validWith = [&](const std::vector<bool>& kept) {
    Arrangement trial = requested.Wanted;
    for (std::size_t m = 0; m < requested.Mirrors.size(); ++m) {
      const std::vector<std::size_t>& displays = requested.Mirrors[m];
      for (std::size_t i = 0; i < displays.size(); ++i) {
        if (m == mirror ? kept[i] : i == 0) continue;
        ArrangedDisplay& off = trial[displays[i]];
        off.On = false;
        off.Source = -1;
        off.Main = false;
      }
    }
    return validate(trial).ok();
  };
  // A display that cannot show the surface even alone is refused for
  // something else than the limit.
  for (std::size_t alone = 0; alone < shown.size(); ++alone) {
    std::vector<bool> kept(shown.size(), false);
    kept[alone] = true;
    if (!validWith(kept)) return std::nullopt;
  }
  for (std::size_t count = shown.size() - 1; count > 1; --count) {
    std::vector<bool> kept(shown.size(), false);
    std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), true);
    if (validWith(kept)) return count;
  }
  return 1;
}

Status ConfigurationEngine::validateRequested(const RequestedArrangement& requested) {
  Status valid = validate(requested.Wanted);
  // A path Windows cannot make, a mirror past the limit among them, is 87.
  if (valid.ok() || validated_ != ERROR_INVALID_PARAMETER) return valid;
  for (std::size_t mirror = 0; mirror < requested.Mirrors.size(); ++mirror) {
    const std::optional<std::size_t> limit = cardLimit(requested, mirror);
    if (!limit) continue;
    std::vector<std::string> names;
    for (std::size_t i : requested.Mirrors[mirror]) names.push_back(requested.Wanted[i].Name);
    return Status::InvalidArgument(
        "this graphics card shows one picture on at most " + std::to_string(*limit) +
        (*limit == 1 ? " display: " : " displays: ") + namesJoined(names));
  }
  return valid;
}

Status ConfigurationEngine::apply(const Arrangement& wanted) {
  SuppliedConfiguration supplied = supplyArrangement(now_, wanted);
  return refusal(setConfig(supplied, kApplyFlags | (allowChanges_ ? SDC_ALLOW_CHANGES : 0)),
                 wanted);
}

bool GdiEngine::canExpress(const Arrangement& wanted) const {
  std::set<std::int64_t> sources;
  for (const ArrangedDisplay& display : wanted) {
    if (display.On && !sources.insert(display.Source).second) return false;
  }
  return true;
}

Status GdiEngine::validate(const Arrangement& wanted) {
  if (canExpress(wanted)) return Status::OK();
  return Status::InvalidArgument("GDI cannot mirror displays");
}

Status GdiEngine::apply(const Arrangement& wanted) {
  std::set<std::int64_t> shown;
  for (const ArrangedDisplay& display : wanted) {
    if (display.On) shown.insert(display.Source);
  }
  // A process ended between the change calls and the commit would leave the
  // changes in the registry for the next display change to apply.
  const PendingChanges pending;
  std::string refusals;
  const auto change = [&](std::size_t source, DEVMODEW& mode, DWORD flags) {
    const std::string& name = now_.sources[source].deviceName;
    const std::optional<WideText> device = toWide(name);
    if (!device || device->empty()) return;
    const LONG result = platform_.ChangeDisplaySettingsExW(device->c_str(), &mode, flags);
    if (result != DISP_CHANGE_SUCCESSFUL) {
      refusals +=
          (refusals.empty() ? "" : ", ") + name + " (result " + std::to_string(result) + ")";
    }
  };
  for (const ArrangedDisplay& display : wanted) {
    const std::size_t source = static_cast<std::size_t>(display.Source);
    if (!display.On || source >= now_.sources.size()) continue;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYORIENTATION;
    mode.dmPosition = {static_cast<LONG>(display.X), static_cast<LONG>(display.Y)};
    mode.dmPelsWidth = static_cast<DWORD>(display.Surface.Width);
    mode.dmPelsHeight = static_cast<DWORD>(display.Surface.Height);
    mode.dmDisplayOrientation = static_cast<DWORD>(display.Degrees / 90);
    if (display.Surface.Hz != 0) {
      // GDI's rates are whole numbers rounded down: 143.912 Hz is its 143.
      const Rate& exact = display.Surface.Exact;
      mode.dmFields |= DM_DISPLAYFREQUENCY;
      mode.dmDisplayFrequency = exact.known() ? exact.Numerator / exact.Denominator
                                              : static_cast<DWORD>(display.Surface.Hz);
    }
    change(source, mode, kRecordFlags | (display.Main ? CDS_SET_PRIMARY : 0));
  }
  for (const ArrangedDisplay& display : now_.displays) {
    if (!display.On || shown.count(display.Source)) continue;
    shown.insert(display.Source);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    change(static_cast<std::size_t>(display.Source), mode, kRecordFlags);
  }
  const LONG committed = platform_.ChangeDisplaySettingsExW(nullptr, nullptr, 0);
  if (committed != DISP_CHANGE_SUCCESSFUL) {
    refusals += (refusals.empty() ? "" : ", ") + std::string("commit (result ") +
                std::to_string(committed) + ")";
  }
  if (refusals.empty()) return Status::OK();
  return Status::IOError("display changes refused: " + refusals);
}

}  // namespace tessaview
