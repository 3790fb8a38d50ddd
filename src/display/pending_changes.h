// Display changes recorded with the system but not yet committed.
//
// Recorded changes are written to the registry at once, and a process that
// ends before its commit call leaves them there for the next display change
// of any program to apply. The executor holds a PendingChanges from its
// first change call until its commit call has returned, and a process about
// to end (a console Ctrl+C or close) waits for that.
#ifndef TESSAVIEW_DISPLAY_PENDING_CHANGES_H_
#define TESSAVIEW_DISPLAY_PENDING_CHANGES_H_

namespace tessaview {

class PendingChanges {
 public:
  PendingChanges();
  ~PendingChanges();
  PendingChanges(const PendingChanges&) = delete;
  PendingChanges& operator=(const PendingChanges&) = delete;
};

// Whether any execution holds a PendingChanges now.
bool changesPending();

// Returns once no execution holds a PendingChanges.
void waitUntilNoChangesPending();

}  // namespace tessaview

#endif  // TESSAVIEW_DISPLAY_PENDING_CHANGES_H_
