// A mutex that counts the times it was held to change what it guards, so that
// a reader can tell whether anything may have changed since it last looked
// without comparing it all, and no writer has a count of its own to remember.
// std::lock_guard and std::unique_lock hold it to change (counted when
// released); std::shared_lock holds it to read (not counted). Either way it
// is held by one task at a time.
#ifndef TESSAVIEW_BASE_COUNTED_MUTEX_H_
#define TESSAVIEW_BASE_COUNTED_MUTEX_H_

#include <cstdint>
#include <mutex>

namespace tessaview {

class CountedMutex {
 public:
  void lock() { mu_.lock(); }
  bool try_lock() { return mu_.try_lock(); }
  void unlock() {
    ++changes_;
    mu_.unlock();
  }
  void lock_shared() { mu_.lock(); }
  bool try_lock_shared() { return mu_.try_lock(); }
  void unlock_shared() { mu_.unlock(); }

  // The holds to change so far; read while holding it.
  std::uint64_t changes() const { return changes_; }

 private:
  std::mutex mu_;
  std::uint64_t changes_ = 0;
};

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_COUNTED_MUTEX_H_
