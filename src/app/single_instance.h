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

  // True when this process now holds the lock. Only a lock held by a running copy of this app
  // refuses the start: one left by a copy that died or written on another host, and an empty,
  // unreadable, garbled or oversized one, are taken over; a link or a FIFO in its place is
  // removed, never followed or read.
  // False also when the folder cannot be written or a folder stands in the lock's place (see
  // refusal()).
  bool tryAcquire();
  bool isHeld() const { return lock_.isLocked(); }
  // Why the last tryAcquire() refused the start, in the words the user is shown.
  QString refusal() const { return refusal_; }

 private:
  bool namesAProcess() const;
  bool takeOverUnreadableLock();
  bool takeOverOtherHostsLock();

  QString folder_;
  QString path_;
  QLockFile lock_;
  QString refusal_;
};

// Tells the user why the app does not start (on stderr, and in a dialog when there is a screen
// to show it on); returns the exit code for main().
int refuseStart(const QString& message);
// The same, for a second copy.
int refuseSecondStart();

}  // namespace app
