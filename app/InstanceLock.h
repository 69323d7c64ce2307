#pragma once

#include <QByteArray>
#include <QString>

#include "platform/FileDescriptor.h"

// One instance per settings file: a lock file beside it, held for the whole run. Held means an
// advisory lock on the file, which ends with the process that holds it; so a lock file that no
// live process holds is taken over, whatever it holds (nothing, noise, the id of a process that
// is gone or is another program).
class InstanceLock {
 public:
  enum class Result { Taken, HeldByAnother, Unavailable };

  explicit InstanceLock(const QString& settingsFile);
  // Removes the lock file while it is still held, so that no later start ever holds a file that
  // is no longer the lock.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result Take();
  // After HeldByAnother: the running instance's process id, 0 when its lock file does not say.
  qint64 HolderPid() const { return holderPid; }
  // After Unavailable: why.
  QString Problem() const { return problem; }
  // After Taken: the line telling of a lock file that was left behind and taken over; empty when
  // there was none.
  QString TakeOverLine() const { return takeOverLine; }
  QString LockPath() const { return lockPath; }
  bool Held() const { return static_cast<bool>(held); }

 private:
  // The lock file there is; none with errno set (ENOENT: there is none).
  platform::FileDescriptor OpenLockFile() const;
  // A new lock file, held; false with errno set (EEXIST: another start made one first).
  bool MakeLockFile();
  bool MakeLockFileInPlace();
  bool NamesLockFile(int fd) const;
  qint64 ReadHolderPid(int fd) const;
  Result Unavailable(int error);

  QString lockPath;
  QByteArray encodedPath;
  platform::FileDescriptor held;
  qint64 holderPid = 0;
  QString problem;
  QString takeOverLine;
};
