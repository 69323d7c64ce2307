#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>
#include <chrono>
#include <thread>

#include "app/InstanceLock.h"
#include "app/LockFileText.h"

// On Windows the lock is the lock file opened for writing without sharing the writing: a second
// open for writing fails while the holder's handle is open, and the system closes that handle
// when the process ends, however it ends. Others may still read the file to learn the holder.
namespace {

constexpr int kAttempts = 5;
// A lock file that its holder has just deleted refuses every open until the holder's handle
// closes, a moment later.
constexpr auto kDeletedLockWait = std::chrono::milliseconds(20);
constexpr int kHolderPidReads = 20;
constexpr auto kHolderPidWait = std::chrono::milliseconds(5);
constexpr DWORD kMostInfoBytes = 4096;

// Beside where Windows keeps the program's local data, named as the settings key is below
// "SOFTWARE": "...\AppData\Local\MERLOX SOFT\VELDANE.lock".
QString LockPathFor(const QString& settingsKey) {
  QStringList parts = settingsKey.split('\\', Qt::SkipEmptyParts);
  while (!parts.isEmpty() &&
         (parts.front().startsWith(QLatin1String("HKEY_")) ||
          parts.front().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0))
    parts.removeFirst();
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir::toNativeSeparators(base + '/' + parts.join('/') + QStringLiteral(".lock"));
}

QString ExecutableName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return QFileInfo(QString::fromWCharArray(path, static_cast<qsizetype>(length))).fileName();
}

QByteArray HolderInfo() {
  return QByteArray::number(static_cast<qint64>(GetCurrentProcessId())) + '\n' +
         ExecutableName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}

QByteArray ReadInfo(HANDLE file) {
  QByteArray info(kMostInfoBytes, '\0');
  OVERLAPPED fromStart{};
  DWORD got = 0;
  if (!ReadFile(file, info.data(), kMostInfoBytes, &got, &fromStart)) got = 0;
  info.resize(static_cast<qsizetype>(got));
  return info;
}

// A lock file that cannot be written (a full disk) still locks; a second start then only cannot
// name this process.
void WriteHolderInfo(HANDLE file) {
  const QByteArray info = HolderInfo();
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return;
  DWORD written = 0;
  if (WriteFile(file, info.constData(), static_cast<DWORD>(info.size()), &written, nullptr))
    FlushFileBuffers(file);
}

std::wstring Wide(const QString& path) {
  return path.toStdWString();
}

// The holder writes its process id just after it opened the file.
qint64 HolderPidOf(const QString& lockPath) {
  for (int read = 0; read < kHolderPidReads; ++read) {
    HANDLE file = CreateFileW(Wide(lockPath).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const qint64 pid = PidIn(ReadInfo(file));
    CloseHandle(file);
    if (pid != 0) return pid;
    std::this_thread::sleep_for(kHolderPidWait);
  }
  return 0;
}

}  // namespace

InstanceLock::InstanceLock(const QString& settingsFile) : lockPath(LockPathFor(settingsFile)) {}

InstanceLock::~InstanceLock() {
  if (held) DeleteFileW(Wide(lockPath).c_str());
}

InstanceLock::Result InstanceLock::Unavailable(int error) {
  problem = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
                ? QStringLiteral("permission denied")
                : QStringLiteral("the lock file cannot be created");
  return Result::Unavailable;
}

InstanceLock::Result InstanceLock::Take() {
  const QString folder = QFileInfo(lockPath).absolutePath();
  if (!QDir().mkpath(folder)) {
    problem = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    return Result::Unavailable;
  }
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    HANDLE file = CreateFileW(Wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
      if (error == ERROR_ALREADY_EXISTS) takeOverLine = TakeOverLineFor(lockPath, ReadInfo(file));
      WriteHolderInfo(file);
      // Without a descriptor for it the handle still stays open, and locks, for the whole run.
      held = platform::FileDescriptor(
          _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY));
      return Result::Taken;
    }
    if (error == ERROR_SHARING_VIOLATION) {
      holderPid = HolderPidOf(lockPath);
      return Result::HeldByAnother;
    }
    if (error != ERROR_ACCESS_DENIED) break;
    std::this_thread::sleep_for(kDeletedLockWait);
  }
  return Unavailable(static_cast<int>(error));
}
