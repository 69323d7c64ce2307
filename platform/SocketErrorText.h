#pragma once

#include <QAbstractSocket>
#include <QString>
#include <string>

namespace platform {

// The errno a Qt socket error stands for, so that the log keeps the system's own texts
// ("Cannot listen on port 14: Permission denied"). Qt folds several errors into NetworkError;
// its error string tells them apart. 0 when none fits.
int ErrnoOf(QAbstractSocket::SocketError error, const QString& errorString);
// "what: system text" for the socket's last error.
std::string SocketErrorText(const std::string& what, const QAbstractSocket& socket);

}  // namespace platform
