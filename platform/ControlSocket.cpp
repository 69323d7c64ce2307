/*
 * Serves one request line per connection over a QLocalServer, and holds the asking side as well.
 * Each new connection passes AcceptWaiting, then Serve, which arms the deadline and the signals;
 * Read takes the line once it is whole, calls the answer function and closes. That close marks the
 * end of the reply for AskControlSocket, so neither side sends a length. The server is driven by
 * the event loop, whereas AskControlSocket blocks its caller.
 */
#include "platform/ControlSocket.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>

#include "platform/ControlSocketAccess.h"

namespace platform {
namespace {

constexpr qsizetype kMostLineBytes = 4096;
constexpr int kMostPeers = 8;
constexpr int kLineDeadlineMs = 2000;

}  // namespace

// The first 16 of 64 hex digits keep the name at 29 characters, whatever the length of the
// settings path.
QString ControlSocketName(const QString& settingsFile) {
  const QByteArray hash =
      QCryptographicHash::hash(settingsFile.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("vorenta-%1.sock").arg(QString::fromLatin1(hash.left(16)));
}

ControlServer::ControlServer(Answer answerWith) : answer(std::move(answerWith)) {
  // Must be set before listen, which creates the socket with these rights.
  server.setSocketOptions(QLocalServer::UserAccessOption);
  server.setMaxPendingConnections(kMostPeers);
  connect(&server, &QLocalServer::newConnection, this, [this] { AcceptWaiting(); });
}

ControlServer::~ControlServer() {
  server.close();
  if (!listeningPath.isEmpty()) QLocalServer::removeServer(listeningPath);
}

bool ControlServer::Listen(const QString& path, std::string& problem) {
  // The instance lock is held, so a socket file there is one that a run left behind.
  QLocalServer::removeServer(path);
  if (!server.listen(path)) {
    problem = server.errorString().toStdString();
    return false;
  }
  listeningPath = path;
  return true;
}

void ControlServer::AcceptWaiting() {
  while (QLocalSocket* peer = server.nextPendingConnection()) {
    peer->setParent(this);
    if (peers >= kMostPeers || !FromSameUser(*peer)) {
      Drop(peer);
      continue;
    }
    Serve(peer);
  }
}

void ControlServer::Drop(QLocalSocket* peer) {
  peer->abort();
  peer->deleteLater();
}

void ControlServer::Serve(QLocalSocket* peer) {
  ++peers;
  // Dropped, timed out or answered, a served peer is destroyed once, so the count falls exactly
  // once; refused peers were never counted.
  connect(peer, &QObject::destroyed, this, [this] { --peers; });
  // One byte over the limit: 4097 buffered bytes without a newline show Read that the line is too
  // long, while 4096 may still be completed.
  peer->setReadBufferSize(kMostLineBytes + 1);
  // Goes with the peer, so that it never fires for one that has gone.
  QTimer::singleShot(kLineDeadlineMs, peer, [peer] { Drop(peer); });
  connect(peer, &QLocalSocket::readyRead, this, [this, peer] { Read(peer); });
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
}

void ControlServer::Read(QLocalSocket* peer) {
  if (!peer->canReadLine()) {
    if (peer->bytesAvailable() > kMostLineBytes) Drop(peer);
    return;
  }
  QByteArray line = peer->readLine(kMostLineBytes + 1);
  if (!line.endsWith('\n')) {
    Drop(peer);
    return;
  }
  line.chop(1);
  // Later bytes from the peer must not get a second answer.
  disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
  const std::string reply = answer(std::string_view(line.constData(), line.size()));
  peer->write(reply.data(), static_cast<qint64>(reply.size()));
  // Closes once the reply is written, without waiting here.
  peer->disconnectFromServer();
}

ControlExchange AskControlSocket(const QString& path, const std::string& request, int timeoutMs) {
  ControlExchange exchange;
  // Connecting and reading share this one deadline.
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
    const auto error = socket.error();
    exchange.outcome =
        error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
            ? ControlOutcome::NoInstance
            : ControlOutcome::Failed;
    exchange.problem = socket.errorString().toStdString();
    return exchange;
  }
  // The request must bring its own newline, since Read waits for one.
  socket.write(request.data(), static_cast<qint64>(request.size()));
  QByteArray reply;
  while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
    socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    reply += socket.readAll();
  }
  reply += socket.readAll();
  // Still connected means the deadline passed: a partial reply is discarded and the outcome stays
  // Failed.
  if (socket.state() == QLocalSocket::ConnectedState) {
    exchange.problem = "no whole reply within " + std::to_string(timeoutMs) + " ms";
    return exchange;
  }
  exchange.outcome = ControlOutcome::Answered;
  exchange.reply = reply.toStdString();
  return exchange;
}

}  // namespace platform
