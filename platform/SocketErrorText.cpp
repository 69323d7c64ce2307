/*
 * Turns a Qt socket error into an errno and then into the system's wording. The enum value decides
 * where it can; for NetworkError the error string is searched, and where no errno fits, Qt's own
 * string goes into the text instead.
 */
#include "platform/SocketErrorText.h"

#include <cerrno>

#include "platform/SystemError.h"

namespace platform {

namespace {

// The search is for English words, so a string in another language ends as EIO. "Host unreachable"
// gives EHOSTUNREACH, "Network unreachable" ENETUNREACH.
int ErrnoOfNetworkError(const QString& errorString) {
  if (errorString.contains(QStringLiteral("unreachable"), Qt::CaseInsensitive)) {
    return errorString.contains(QStringLiteral("host"), Qt::CaseInsensitive) ? EHOSTUNREACH
                                                                             : ENETUNREACH;
  }
  if (errorString.contains(QStringLiteral("reset"), Qt::CaseInsensitive)) return ECONNRESET;
  if (errorString.contains(QStringLiteral("pipe"), Qt::CaseInsensitive)) return EPIPE;
  return EIO;
}

}  // namespace

int ErrnoOf(QAbstractSocket::SocketError error, const QString& errorString) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
      return ECONNRESET;
    case QAbstractSocket::SocketAccessError:
      return EACCES;
    case QAbstractSocket::SocketResourceError:
      return EMFILE;
    case QAbstractSocket::SocketTimeoutError:
      return ETIMEDOUT;
    case QAbstractSocket::AddressInUseError:
      return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
      return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
      return EAFNOSUPPORT;
    case QAbstractSocket::NetworkError:
      return ErrnoOfNetworkError(errorString);
    // 0 is no errno here but the sign for SocketErrorText to fall back on Qt's string.
    default:
      return 0;
  }
}

std::string SocketErrorText(const std::string& what, const QAbstractSocket& socket) {
  const int error = ErrnoOf(socket.error(), socket.errorString());
  if (error == 0) return what + ": " + socket.errorString().toStdString();
  return SystemErrorText(what, error);
}

}  // namespace platform
