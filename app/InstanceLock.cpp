#include "app/InstanceLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The lock records the application name, and a later start compares it with the name of the
// holder's executable to tell a live holder from a reused process id. So it must carry the
// executable's own name, which differs between the build ("Vorenta") and the installed command.
QString ExecutableName() {
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
}

}  // namespace

TInstanceLock::TInstanceLock(const QString& settingsFile)
    : lockPath(settingsFile + QStringLiteral(".lock")) {}

bool TInstanceLock::TryLock() {
  const QString applicationName = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(ExecutableName());
  const bool taken = lock->tryLock(0);
  QCoreApplication::setApplicationName(applicationName);
  return taken;
}

TInstanceLock::Result TInstanceLock::Take() {
  const QString folder = QFileInfo(lockPath).absolutePath();
  if (!QDir().mkpath(folder)) {
    problem = QStringLiteral("cannot create the folder %1").arg(folder);
    return Result::Unavailable;
  }
  lock = std::make_unique<QLockFile>(lockPath);
  // A running instance holds its lock for days; only a holder that is gone makes it stale.
  lock->setStaleLockTime(0);
  // A holder may let go between the attempt and the reading of its process id: then try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryLock()) return Result::Taken;
    if (lock->error() != QLockFile::LockFailedError) break;
    QString hostname, appname;
    if (lock->getLockInfo(&holderPid, &hostname, &appname)) return Result::HeldByAnother;
  }
  if (lock->error() == QLockFile::LockFailedError) return Result::HeldByAnother;
  problem = lock->error() == QLockFile::PermissionError
                ? QStringLiteral("permission denied")
                : QStringLiteral("the lock file cannot be created");
  return Result::Unavailable;
}
