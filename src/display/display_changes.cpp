/*
 * Keeps a count of display changes under one mutex, so that a reader can compare it with the count
 * it last saw. tell and setWatched raise the count and wake waiters. A change due at a set moment
 * is counted once its own Env clock reaches that moment. An object that is neither watched nor
 * looked at adds one for each kUnwatchedInterval passed. waitPast sleeps for at most one step and
 * then returns, so a caller must read count() again after it returns.
 */
#include "src/display/display_changes.h"

#include <algorithm>
#include <utility>

namespace tessaview {

DisplayChanges::DisplayChanges() : created_(Clock::now()) {}

void DisplayChanges::tell() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++count_;
  }
  told_.notify_all();
}

void DisplayChanges::tellAt(Env& clock, Clock::time_point when) {
  std::lock_guard<std::mutex> lock(mu_);
  // A change still due is counted at once: at worst a reader looks once more.
  if (due_) ++count_;
  due_ = Due{&clock, when};
}

void DisplayChanges::setWatched(bool watched) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    watched_ = watched;
    // What happened before the watch began is not known: counted as a change.
    ++count_;
  }
  told_.notify_all();
}

void DisplayChanges::setLook(std::function<void()> look) { look_ = std::move(look); }

// Example: unwatched, with no look, 1.2 s after construction and after two tells, this gives 2 + 2
// = 4.
std::uint64_t DisplayChanges::countLocked() {
  if (due_ && due_->clock->MonotonicNow() >= due_->when) {
    due_.reset();
    ++count_;
  }
  if (watched_ || look_) return count_;
  return count_ + static_cast<std::uint64_t>((Clock::now() - created_) / kUnwatchedInterval);
}

std::uint64_t DisplayChanges::count() {
  // look_ runs before mu_ is taken because it reports what it finds through tell(), which locks
  // mu_, and std::mutex is not recursive.
  if (look_) look_();
  std::lock_guard<std::mutex> lock(mu_);
  return countLocked();
}

void DisplayChanges::waitPast(Env& env, std::uint64_t seen, Clock::time_point deadline) {
  if (look_) look_();
  std::unique_lock<std::mutex> lock(mu_);
  if (countLocked() != seen) return;
  const Clock::duration left = deadline - env.MonotonicNow();
  if (left <= Clock::duration::zero()) return;
  if (due_) {
    const Due due = *due_;
    lock.unlock();
    const Clock::duration untilDue = due.when - due.clock->MonotonicNow();
    due.clock->Sleep(std::chrono::ceil<std::chrono::milliseconds>(
        std::max(Clock::duration::zero(), std::min(left, untilDue))));
    return;
  }
  if (watched_) {
    told_.wait_for(lock, std::min<Clock::duration>(left, kWatchedBackstop),
                   [&] { return count_ != seen; });
    return;
  }
  lock.unlock();
  env.Sleep(
      std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(left, kPollInterval)));
}

}  // namespace tessaview
