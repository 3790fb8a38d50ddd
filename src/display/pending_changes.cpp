#include "src/display/pending_changes.h"

#include <condition_variable>
#include <mutex>

namespace tessaview {
namespace {

// Two applies may run at once (the service's requests), so holders are counted.
struct Holders {
  std::mutex mu;
  std::condition_variable none;
  int count = 0;
};

// Never destroyed: a console handler may still wait on it while the process ends.
Holders& holders() {
  static Holders* h = new Holders();
  return *h;
}

}  // namespace

PendingChanges::PendingChanges() {
  std::lock_guard<std::mutex> lock(holders().mu);
  ++holders().count;
}

PendingChanges::~PendingChanges() {
  std::lock_guard<std::mutex> lock(holders().mu);
  if (--holders().count == 0) holders().none.notify_all();
}

bool changesPending() {
  std::lock_guard<std::mutex> lock(holders().mu);
  return holders().count > 0;
}

void waitUntilNoChangesPending() {
  std::unique_lock<std::mutex> lock(holders().mu);
  holders().none.wait(lock, [] { return holders().count == 0; });
}

}  // namespace tessaview
