// Word that the displays may have changed, for those who would otherwise read
// them again and again: the state answer enumerates only after such word, and
// the wait after an apply reads the displays back when it comes. On Windows the
// desktop window tells of Windows' display and device notices; the simulated
// displays tell of a replaced state file, found when they are looked at, and of
// a change that settles at a known moment. Where nothing tells (no desktop
// window), a change is assumed every kUnwatchedInterval.
#ifndef TESSAVIEW_DISPLAY_DISPLAY_CHANGES_H_
#define TESSAVIEW_DISPLAY_DISPLAY_CHANGES_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "src/base/env.h"

namespace tessaview {

class DisplayChanges {
 public:
  using Clock = std::chrono::steady_clock;

  // Where nothing tells of changes, one is assumed this often, so that readers
  // enumerate at most that often.
  static constexpr std::chrono::milliseconds kUnwatchedInterval{500};
  // How often a wait looks again where it hears of no change: nothing tells
  // (polling), or a notice may not come for every change (a backstop).
  static constexpr std::chrono::milliseconds kPollInterval{50};
  static constexpr std::chrono::milliseconds kWatchedBackstop{250};

  DisplayChanges();
  DisplayChanges(const DisplayChanges&) = delete;
  DisplayChanges& operator=(const DisplayChanges&) = delete;

  // The displays changed, or may have: the count goes up and waiters wake.
  void tell();
  // A change already made shows at `when` on `clock`'s monotonic clock (a
  // change that settles): it counts from then, and waits end then.
  void tellAt(Env& clock, Clock::time_point when);
  // Whether something tells of every change as it happens (the desktop window).
  void setWatched(bool watched);
  // Changes found only by looking (a replaced state file): `look` is called,
  // without this object's lock, before each count, and tells what it finds.
  // With it nothing is assumed.
  void setLook(std::function<void()> look);

  // The changes told so far, a change due by now included; where nothing
  // tells or looks, one more for each kUnwatchedInterval passed.
  std::uint64_t count();

  // Waits, on `env`'s clock, until a change after `seen` is told or
  // `deadline` passes: for the change due, if one is; else, where something
  // tells, for its word (at most kWatchedBackstop); else kPollInterval.
  void waitPast(Env& env, std::uint64_t seen, Clock::time_point deadline);

 private:
  struct Due {
    Env* clock;
    Clock::time_point when;
  };
  std::uint64_t countLocked();

  const Clock::time_point created_;
  std::function<void()> look_;  // set once, before the displays are used
  std::mutex mu_;
  std::condition_variable told_;
  std::uint64_t count_ = 0;  // under mu_
  bool watched_ = false;     // under mu_
  std::optional<Due> due_;   // under mu_
};

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_DISPLAY_CHANGES_H_
