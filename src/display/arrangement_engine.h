// The engines that hand a whole arrangement to Windows: the display-
// configuration interface, and GDI for what GDI can express when the first
// answered success without doing anything.
#ifndef TESSAVIEW_DISPLAY_ARRANGEMENT_ENGINE_H_
#define TESSAVIEW_DISPLAY_ARRANGEMENT_ENGINE_H_

#include <cstddef>
#include <optional>
#include <string>

#include "src/base/status.h"
#include "src/display/arrangement.h"
#include "src/display/display_configuration.h"
#include "src/display/platform.h"
#include "src/display/requested_arrangement.h"

namespace tessaview {

class ArrangementEngine {
 public:
  virtual ~ArrangementEngine() = default;
  // Whether the engine can express `wanted` at all.
  virtual bool canExpress(const Arrangement& wanted) const = 0;
  // Asks Windows whether it would take `wanted`, changing nothing.
  virtual Status validate(const Arrangement& wanted) = 0;
  // Hands `wanted` to Windows. What the displays then do is read back by the
  // caller.
  virtual Status apply(const Arrangement& wanted) = 0;
};

// SetDisplayConfig with the supplied paths and modes: SDC_VALIDATE, or
// SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE. When
// validate answers ERROR_BAD_CONFIGURATION (no mode fits a rate exactly as
// sent), it validates once more with SDC_ALLOW_CHANGES, and the apply then
// carries that flag too. A refusal says what Windows answered and what was
// asked.
class ConfigurationEngine final : public ArrangementEngine {
 public:
  ConfigurationEngine(Platform& platform, const DisplayConfiguration& now)
      : platform_(platform), now_(now) {}
  bool canExpress(const Arrangement&) const override { return true; }
  Status validate(const Arrangement& wanted) override;
  Status apply(const Arrangement& wanted) override;

  // Validates what a command asks for. Windows tells no graphics card's
  // limit of displays showing one picture, so where it refuses an
  // arrangement with a mirror, each mirror is validated again with fewer of
  // its displays on (which changes nothing) until Windows takes it; one past
  // its card's limit is refused naming the limit and its displays.
  Status validateRequested(const RequestedArrangement& requested);

 private:
  LONG setConfig(SuppliedConfiguration& supplied, UINT32 flags);
  static Status refusal(LONG result, const Arrangement& wanted);
  std::optional<std::size_t> cardLimit(const RequestedArrangement& requested, std::size_t mirror);
  Platform& platform_;
  const DisplayConfiguration& now_;
  bool allowChanges_ = false;
  LONG validated_ = ERROR_SUCCESS;  // what the last validate answered
};

// One ChangeDisplaySettingsExW per source and one commit. GDI cannot choose
// which monitor a source shows, so it expresses no mirroring; it cannot
// validate without trying, so validate accepts whatever it can express.
class GdiEngine final : public ArrangementEngine {
 public:
  GdiEngine(Platform& platform, const DisplayConfiguration& now) : platform_(platform), now_(now) {}
  bool canExpress(const Arrangement& wanted) const override;
  Status validate(const Arrangement& wanted) override;
  Status apply(const Arrangement& wanted) override;

 private:
  Platform& platform_;
  const DisplayConfiguration& now_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_ARRANGEMENT_ENGINE_H_
