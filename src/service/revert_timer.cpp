/*
 * Runs one delayed action on a single background thread. start sets or replaces the deadline and
 * action, cancel clears them, and run waits on the condition variable until the deadline, then
 * calls the action. The first start creates the thread, and the destructor joins it, waiting for
 * any running action to return.
 */
#include "src/service/revert_timer.h"

#include <utility>

namespace tessaview {

RevertTimer::~RevertTimer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RevertTimer::start(std::chrono::steady_clock::duration after, std::function<void()> action) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    due_ = std::chrono::steady_clock::now() + after;
    action_ = std::move(action);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void RevertTimer::cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    due_.reset();
    action_ = nullptr;
  }
  changed_.notify_all();
}

void RevertTimer::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (!due_) {
      changed_.wait(lock);
    } else if (std::chrono::steady_clock::now() < *due_) {
      changed_.wait_until(lock, *due_);
    } else {
      // The action is taken out before it runs, so a start made during the action arms a new timer
      // instead of being cleared afterwards.
      std::function<void()> action = std::move(action_);
      action_ = nullptr;
      due_.reset();
      // Unlocked: the action may take seconds, and may itself start or cancel.
      lock.unlock();
      action();
      lock.lock();
    }
  }
}

}  // namespace tessaview
