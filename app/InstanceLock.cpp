#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <chrono>
#include <thread>

#include "app/LockFileText.h"
#include "platform/SystemError.h"

namespace {

// An attempt is lost only to a lock file that its holder removes on the way out, or to one that
// another start makes at the same moment.
constexpr int kAttempts = 5;
// A holder writes its process id just after it took the lock.
constexpr int kHolderPidReads = 20;
constexpr auto kHolderPidWait = std::chrono::milliseconds(5);
constexpr qint64 kMostInfoBytes = 4096;

// The lock file says who holds it in the form QLockFile writes and reads, so that a build that
// still locks through QLockFile tells this live holder from a stale file. QLockFile compares the
// name on the second line with the name of the holder's executable, which differs between the
// build ("Vorenta") and the installed command.
QString ExecutableName() {
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
}

QByteArray HolderInfo() {
  return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + ExecutableName().toUtf8() +
         '\n' + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
         QSysInfo::bootUniqueId() + '\n';
}

// A lock file that cannot be written (a full disk) still locks; a second start then only cannot
// name this process.
void WriteHolderInfo(int fd) {
  const QByteArray info = HolderInfo();
  if (::ftruncate(fd, 0) != 0) return;
  if (::pwrite(fd, info.constData(), static_cast<std::size_t>(info.size()), 0) != info.size())
    return;
  ::fdatasync(fd);
}

QByteArray ReadInfo(int fd) {
  QByteArray info(kMostInfoBytes, '\0');
  const ssize_t got = ::pread(fd, info.data(), static_cast<std::size_t>(info.size()), 0);
  info.resize(got > 0 ? got : 0);
  return info;
}

}  // namespace

InstanceLock::InstanceLock(const QString& settingsFile)
    : lockPath(settingsFile + QStringLiteral(".lock")), encodedPath(QFile::encodeName(lockPath)) {}

InstanceLock::~InstanceLock() {
  if (held && NamesLockFile(held.get())) ::unlink(encodedPath.constData());
}

platform::FileDescriptor InstanceLock::OpenLockFile() const {
  int fd = ::open(encodedPath.constData(), O_RDWR | O_CLOEXEC);
  // One that only another user may write still tells, locked for reading, whether it is held.
  if (fd < 0 && errno == EACCES) fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC);
  return platform::FileDescriptor(fd);
}

// The new lock file is written and locked before it gets its name, so that no start ever finds a
// lock file that its live maker does not hold yet and takes it for one left behind.
bool InstanceLock::MakeLockFile() {
  const QByteArray draft =
      encodedPath + '.' + QByteArray::number(QCoreApplication::applicationPid());
  platform::FileDescriptor file(
      ::open(draft.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::unlink(draft.constData());
    errno = error;
    return false;
  }
  WriteHolderInfo(file.get());
  const bool named = ::link(draft.constData(), encodedPath.constData()) == 0;
  const int error = errno;
  ::unlink(draft.constData());
  if (!named && error == EPERM) return MakeLockFileInPlace();  // no hard links on this file system
  errno = error;
  if (named) held = std::move(file);
  return named;
}

// Where the file system cannot link, the lock file is made under its name and locked at once.
bool InstanceLock::MakeLockFileInPlace() {
  platform::FileDescriptor file(
      ::open(encodedPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::unlink(encodedPath.constData());
    errno = error;
    return false;
  }
  WriteHolderInfo(file.get());
  held = std::move(file);
  return true;
}

bool InstanceLock::NamesLockFile(int fd) const {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(encodedPath.constData(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

qint64 InstanceLock::ReadHolderPid(int fd) const {
  for (int read = 0; read < kHolderPidReads; ++read) {
    if (const qint64 pid = PidIn(ReadInfo(fd))) return pid;
    std::this_thread::sleep_for(kHolderPidWait);
  }
  return 0;
}

InstanceLock::Result InstanceLock::Unavailable(int error) {
  problem = error == EACCES || error == EPERM || error == EROFS
                ? QStringLiteral("permission denied")
                : QStringLiteral("the lock file cannot be created");
  return Result::Unavailable;
}

InstanceLock::Result InstanceLock::Take() {
  const QString folder = QFileInfo(lockPath).absolutePath();
  if (!QDir().mkpath(folder)) {
    problem = QStringLiteral("cannot create the folder %1").arg(folder);
    return Result::Unavailable;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    platform::FileDescriptor file = OpenLockFile();
    if (!file) {
      if (errno != ENOENT) return Unavailable(errno);
      if (MakeLockFile()) return Result::Taken;
      if (errno == EEXIST) continue;  // another start made it first
      return Unavailable(errno);
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        problem = QString::fromStdString(
            platform::SystemErrorText("the lock file cannot be locked", errno));
        return Result::Unavailable;
      }
      holderPid = ReadHolderPid(file.get());
      return Result::HeldByAnother;
    }
    // Removed by its holder on the way out: the next attempt finds the next lock file or none.
    if (!NamesLockFile(file.get())) continue;
    takeOverLine = TakeOverLineFor(lockPath, ReadInfo(file.get()));
    WriteHolderInfo(file.get());
    held = std::move(file);
    return Result::Taken;
  }
  problem = QStringLiteral("the lock file keeps being replaced");
  return Result::Unavailable;
}
