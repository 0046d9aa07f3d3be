// One running copy per user: the stores rewrite their whole file or keychain item from what they
// loaded, so a second copy would silently undo the first one's changes.
#pragma once

#include <QLockFile>
#include <QString>

namespace app {

class SingleInstanceLock {
 public:
  // What a second start tells the user before it exits.
  static const QString kAlreadyRunning;

  // The lock file sits in the app-support folder, beside the files it guards.
  explicit SingleInstanceLock(const QString& appSupportDirectory);

  // True when this process now holds the lock (a lock left by a copy that died is taken over);
  // false while another running copy holds it.
  bool tryAcquire();
  bool isHeld() const { return lock_.isLocked(); }

 private:
  QLockFile lock_;
};

// Tells the user that the app is already running (on stderr, and in a dialog when there is a
// screen to show it on); returns the exit code for main().
int refuseSecondStart();

}  // namespace app
