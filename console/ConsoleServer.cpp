#include "console/ConsoleServer.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "console/PeerLines.h"
#include "platform/SocketError.h"
#include "platform/SocketErrorText.h"
#include "platform/SocketOptions.h"
#include "platform/SystemError.h"

namespace {

// The peer sends and we never write, so only keep-alive can tell a peer that died without closing
// (power cut, cable): probes after 3 s of silence, given up after 3 unanswered ones.
constexpr platform::KeepAlive kKeepAlive{3, 1, 3};
constexpr unsigned kUserTimeoutMs = 6000;
// What the socket takes in ahead of the decoder; the rest waits in the system (back-pressure).
constexpr qint64 kReadBufferBytes = 65536;
// Without a pause after a failed accept (out of descriptors), the listener would spin.
constexpr std::chrono::milliseconds kAcceptPause{100};

const std::string kClosedByPeer = "Connection closed by the peer";
const std::string kClosedByServer = "Connection closed by the server";

// An IPv4 peer on the dual-stack socket arrives IPv4-mapped; the log names it as IPv4.
std::string PeerText(const QHostAddress& address) {
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) return QHostAddress(v4).toString().toStdString();
  QHostAddress plain = address;
  plain.setScopeId({});
  return plain.toString().toStdString();
}

// "what: system text", or Qt's own text where no system error stands behind it.
std::string ErrorText(const std::string& what, QAbstractSocket::SocketError error,
                      const QString& errorString) {
  const int code = platform::ErrnoOf(error, errorString);
  if (code == 0) return what + ": " + errorString.toStdString();
  return platform::SystemErrorText(what, code);
}

std::uint32_t LittleEndianWord(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

void ConsoleServer::DeleteLater::operator()(QTcpSocket* socket) const {
  socket->deleteLater();
}

ConsoleServer::ConsoleServer(ConsoleReceiver& recordsTo, ConsoleLog& linesTo)
    : receiver(recordsTo), log(linesTo) {
  acceptPause.setSingleShot(true);
  acceptPause.setInterval(kAcceptPause);
  connect(&acceptPause, &QTimer::timeout, this, [this] {
    if (listener) listener->resumeAccepting();
  });
}

ConsoleServer::~ConsoleServer() {
  StopListening();
}

void ConsoleServer::Rebind(int newPort) {
  std::unique_ptr<QTcpServer> opened = Listen(newPort);
  StopListening();
  listener = std::move(opened);
  port = newPort;
}

std::unique_ptr<QTcpServer> ConsoleServer::Listen(int onPort) {
  const std::string what = "Cannot listen on port " + std::to_string(onPort);
  if (onPort < 1 || onPort > 65535) throw platform::SocketError(what, EINVAL);
  auto server = std::make_unique<QTcpServer>();
  // The console is a peer on the show network, never behind a proxy.
  server->setProxy(QNetworkProxy::NoProxy);
  // One dual-stack socket for every IPv4 and IPv6 address; IPv4 alone where the host has no IPv6.
  if (!server->listen(QHostAddress::Any, static_cast<quint16>(onPort))) {
    const int error = platform::ErrnoOf(server->serverError(), server->errorString());
    if (error == 0) throw platform::SocketError(what + ": " + server->errorString().toStdString());
    throw platform::SocketError(what, error);
  }
  QTcpServer* s = server.get();
  connect(s, &QTcpServer::newConnection, this, [this] { Guarded([this] { AcceptWaiting(); }); });
  connect(s, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
    Guarded([this, error] { AcceptFailed(error); });
  });
  return server;
}

void ConsoleServer::StopListening() {
  DropConsole();
  acceptPause.stop();
  listener.reset();
}

bool ConsoleServer::HasConsole() const {
  return console != nullptr;
}

void ConsoleServer::DropConsole() {
  ConsoleEnded(kClosedByServer);
}

std::vector<std::string> ConsoleServer::SetConsoleAllow(const std::string& allowList) {
  return allow.Set(allowList);
}

std::vector<std::string> ConsoleServer::Admitted() const {
  return allow.Admitted();
}

void ConsoleServer::ReadWhatArrived() {
  if (!console) return;
  // With no time to wait, this only takes in what the system already holds for the socket; its
  // readyRead decodes it.
  console->waitForReadyRead(0);
  ReadPasses();
}

void ConsoleServer::AcceptWaiting() {
  while (listener && listener->hasPendingConnections()) {
    Socket socket(listener->nextPendingConnection());
    if (!socket) return;
    socket->setParent(nullptr);  // owned here, not by the listener
    Admit(std::move(socket));
  }
}

void ConsoleServer::Admit(Socket socket) {
  const std::string peerIp = PeerText(socket->peerAddress());
  bool allowed = false;
  try {
    allowed = allow.Allows(peerIp);
  } catch (const std::exception&) {
    allowed = false;
  }
  if (!allowed) {
    socket->abort();
    log.LineAboutPeer(peerlines::Refused(peerIp));
    return;
  }
  if (console && !MakesWayFor(peerIp)) {
    socket->abort();
    log.LineAboutPeer(peerlines::RefusedWhileServed(peerIp));
    return;
  }
  ConsoleEnded(kClosedByServer);
  Serve(std::move(socket), peerIp);
}

bool ConsoleServer::MakesWayFor(const std::string& peerIp) {
  const Newcomer fate = NewcomerFate(peerIp, consolePeer, served, std::chrono::steady_clock::now());
  if (fate == Newcomer::Displaces)
    log.RepeatableLine(
        "Client " + consolePeer + " gave way to " + peerIp + ": it has sent no record",
        platform::LogLevel::Warning);
  return fate != Newcomer::Refused;
}

void ConsoleServer::Serve(Socket socket, const std::string& peerIp) {
  socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  platform::SetKeepAlive(socket->socketDescriptor(), kKeepAlive);
  platform::SetUserTimeout(socket->socketDescriptor(), kUserTimeoutMs);
  socket->setReadBufferSize(kReadBufferBytes);
  QTcpSocket* peer = socket.get();
  connect(peer, &QTcpSocket::readyRead, this, [this] { Guarded([this] { ReadPasses(); }); });
  connect(peer, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    Guarded([this, error] { SocketFailed(error); });
  });
  connect(peer, &QAbstractSocket::disconnected, this,
          [this] { Guarded([this] { ConsoleEnded(kClosedByPeer); }); });
  recordWatch = {};
  console = std::move(socket);
  consolePeer = peerIp;
  served = ServedConsole{std::chrono::steady_clock::now()};
  log.LineAboutPeer(peerlines::Connected(peerIp));
}

void ConsoleServer::ReadPasses() {
  while (console && ReadPass()) {
  }
}

// One reading pass: never more words than the ring has room for, so that the decoder keeps up
// and the ring does not fill; what is left waits for the next pass.
bool ConsoleServer::ReadPass() {
  const qint64 room = stream.MakeRoom();
  const qint64 count = std::min(console->bytesAvailable() / 4, room);
  if (count <= 0) return false;
  const qint64 got = console->read(reinterpret_cast<char*>(words.data()), 4 * count);
  for (qint64 at = 0; at + 4 <= got; at += 4) {
    const std::uint32_t word = LittleEndianWord(&words[static_cast<std::size_t>(at)]);
    if (!recordWatch.Seen() && recordWatch.Take(word) && served) served->sentRecord = true;
    stream.TakeWord(word);
  }
  stream.EndOfPass(receiver, log);
  receiver.EndOfPass();
  return got == 4 * count;
}

void ConsoleServer::SocketFailed(QAbstractSocket::SocketError error) {
  // A wait of ReadWhatArrived that found nothing new; the connection itself is fine.
  if (error == QAbstractSocket::SocketTimeoutError || !console) return;
  if (error == QAbstractSocket::RemoteHostClosedError) {
    ConsoleEnded(kClosedByPeer);
    return;
  }
  ConsoleEnded(platform::SocketErrorText("Read from " + consolePeer, *console));
}

// The lines a connection leaves, in their order: the changes a hold kept back, the words of its
// unfinished record, its end, and the reason only when it ended inside a word.
void ConsoleServer::ConsoleEnded(const std::string& reason) {
  if (!console) return;
  ReadPasses();
  const bool insideAWord = console->bytesAvailable() > 0;
  const Socket ending = std::move(console);
  QObject::disconnect(ending.get(), nullptr, this, nullptr);
  ending->abort();
  served.reset();
  const std::string peerIp = std::move(consolePeer);
  consolePeer.clear();
  const ConsoleStream::Leftover leftover = stream.EndOfConnection(receiver, log);
  receiver.EndOfPass();
  if (leftover.heldChanges > 0)
    log.LineAboutPeer(peerlines::HeldDiscarded(peerIp, leftover.heldChanges));
  if (leftover.undecodedWords > 0)
    log.LineAboutPeer(peerlines::WordsDiscarded(peerIp, leftover.undecodedWords));
  log.LineAboutPeer(peerlines::Disconnected(peerIp));
  // A peer that connects again and again and hangs up inside a word brings the same text each
  // time.
  if (insideAWord)
    log.RepeatableLine("Client error message: " + reason, platform::LogLevel::Warning);
}

void ConsoleServer::AcceptFailed(QAbstractSocket::SocketError error) {
  log.RepeatableLine(
      ErrorText("Accept on port " + std::to_string(port), error, listener->errorString()),
      platform::LogLevel::Error);
  listener->pauseAccepting();
  acceptPause.start();
}

void ConsoleServer::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    log.RepeatableLine(std::string("Client error message: ") + e.what(), platform::LogLevel::Error);
  } catch (...) {
    log.RepeatableLine("Client error message: Unknown error", platform::LogLevel::Error);
  }
}
