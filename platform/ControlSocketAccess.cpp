/*
 * Finds a folder for the control socket that only this user can enter, and checks by kernel
 * credentials who has connected. ControlSocketPathFor prefers the runtime folder and falls back to
 * one under the temporary folder; both pass IsPrivateFolder before InFolder appends the name and
 * checks the length.
 */
#include "platform/ControlSocketAccess.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/ControlSocket.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

// What fits a local socket's address, its ending zero left out.
constexpr qsizetype kMostPathBytes = 107;

// A folder that only this user may enter, and no link to one.
bool IsPrivateFolder(const QByteArray& path) {
  // lstat does not follow a link, so a link fails S_ISDIR. Mode 0700 passes; 0750 fails, as 0750 &
  // 077 is 050.
  struct stat folder {};
  return ::lstat(path.constData(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
         folder.st_uid == ::geteuid() && (folder.st_mode & 077) == 0;
}

ControlSocketPath InFolder(const QString& folder, const QString& settingsFile) {
  const QString path = folder + '/' + ControlSocketName(settingsFile);
  // The limit counts encoded bytes; a non-ASCII character can take several.
  if (QFile::encodeName(path).size() > kMostPathBytes)
    return {{}, "the control socket's path " + path.toStdString() + " is too long"};
  return {path, {}};
}

ControlSocketPath OwnTemporaryFolder(const QString& settingsFile) {
  const QString folder =
      QDir::tempPath() + QStringLiteral("/vorenta-%1").arg(static_cast<qulonglong>(::geteuid()));
  const QByteArray encoded = QFile::encodeName(folder);
  // A folder that exists already is accepted here, and the check below decides whether it is used.
  if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
    return {{}, SystemErrorText("cannot create " + folder.toStdString(), errno)};
  if (!IsPrivateFolder(encoded))
    return {{}, folder.toStdString() + " is not a folder of this user's alone"};
  return InFolder(folder, settingsFile);
}

}  // namespace

ControlSocketPath ControlSocketPathFor(const QString& settingsFile) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/') && IsPrivateFolder(runtime))
    return InFolder(QFile::decodeName(runtime), settingsFile);
  return OwnTemporaryFolder(settingsFile);
}

bool FromSameUser(const QLocalSocket& peer) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  return ::getsockopt(static_cast<int>(peer.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                      &credentials, &length) == 0 &&
         credentials.uid == ::geteuid();
}

}  // namespace platform
