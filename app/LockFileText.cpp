/*
 * Reads the holder's process id from a lock file's text and words the takeover message from it.
 */
#include "app/LockFileText.h"

qint64 PidIn(const QByteArray& info) {
  bool isNumber = false;
  const qint64 pid = info.left(info.indexOf('\n')).toLongLong(&isNumber);
  // "812" gives 812; noise, "0" and "-5" all give 0.
  return isNumber && pid > 0 ? pid : 0;
}

QString TakeOverLineFor(const QString& lockPath, const QByteArray& info) {
  const qint64 pid = PidIn(info);
  if (pid == 0) return QStringLiteral("Lock file %1 could not be read: taken over").arg(lockPath);
  return QStringLiteral("Lock file %1 left behind by process %2: taken over")
      .arg(lockPath)
      .arg(pid);
}
