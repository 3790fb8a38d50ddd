// A lock held by at most one process of the current user, released by the
// system when that process ends, however it ends.
#ifndef TESSAVIEW_BASE_USER_LOCK_H_
#define TESSAVIEW_BASE_USER_LOCK_H_

#include <memory>
#include <string>

namespace tessaview {

class UserLock {
 public:
  UserLock() = default;
  UserLock(const UserLock&) = delete;
  UserLock& operator=(const UserLock&) = delete;
  virtual ~UserLock() = default;
};

// Takes the lock named `name` without waiting; nothing when another process
// has it. On Windows it is a named mutex in the session's namespace, its name
// made of `name` and the user's SID, so another user's lock is never seen;
// it belongs to the calling thread, which must live as long as it is held.
// Elsewhere it is an advisory lock (flock) on the file `posixFile`, created
// with permission bits 0600 where missing; its folder must exist. Neither is
// handed to programs the process starts.
std::unique_ptr<UserLock> tryTakeUserLock(const std::string& name, const std::string& posixFile);

}  // namespace tessaview

#endif  // TESSAVIEW_BASE_USER_LOCK_H_
