// RevertTimer: runs one action once its time has come, on a task of its own,
// so the answer that armed it need not wait.
#ifndef TESSAVIEW_SERVICE_REVERT_TIMER_H_
#define TESSAVIEW_SERVICE_REVERT_TIMER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tessaview {

class RevertTimer {
 public:
  RevertTimer() = default;
  RevertTimer(const RevertTimer&) = delete;
  RevertTimer& operator=(const RevertTimer&) = delete;
  // Drops an action still waiting; waits for one that is running.
  ~RevertTimer();

  // Runs `action` once `after` has passed, in place of any action still
  // waiting. The task is started on first use.
  void start(std::chrono::steady_clock::duration after, std::function<void()> action);
  // Drops the action still waiting, if any.
  void cancel();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::function<void()> action_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaview

#endif  // TESSAVIEW_SERVICE_REVERT_TIMER_H_
