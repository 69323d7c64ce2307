#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One instance per settings file: a lock file beside it, held for the whole run. A lock left by
// an instance that was killed is taken over.
class TInstanceLock {
 public:
  enum class Result { Taken, HeldByAnother, Unavailable };

  explicit TInstanceLock(const QString& settingsFile);

  Result Take();
  // After HeldByAnother: the running instance's process id; after Unavailable: why.
  qint64 HolderPid() const { return holderPid; }
  QString Problem() const { return problem; }
  QString LockPath() const { return lockPath; }

 private:
  bool TryLock();

  QString lockPath;
  std::unique_ptr<QLockFile> lock;
  qint64 holderPid = 0;
  QString problem;
};
