#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <optional>

#include "src/base/unicode.h"
#include "src/base/user_lock.h"

namespace tessaview {
namespace {

// The mutex is owned by the thread that took it and released when the
// process ends: a later WaitForSingleObject then finds it abandoned, and
// takes it.
class MutexLock final : public UserLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

// The current user's SID as text ("S-1-5-21-..."), or nothing.
std::optional<std::wstring> userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::optional<std::wstring> sid;
  std::string buffer(size, '\0');
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = std::wstring(text);
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

std::unique_ptr<UserLock> tryTakeUserLock(const std::string& name, const std::string&) {
  const std::optional<std::wstring> sid = userSid();
  const std::optional<WideText> wideName = toWide(name);
  if (!sid || !wideName) return nullptr;
  // The session's own namespace: another session's objects are out of reach.
  const std::wstring full =
      L"Local\\" + std::wstring(wideName->begin(), wideName->end()) + L"-" + *sid;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, full.c_str());
  if (mutex == nullptr) return nullptr;
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexLock>(mutex);
}

}  // namespace tessaview
