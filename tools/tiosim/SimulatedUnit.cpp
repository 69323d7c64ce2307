#include "tools/tiosim/SimulatedUnit.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <future>

#include "platform/NetworkThread.h"
#include "platform/SocketErrorText.h"
#include "platform/SystemError.h"
#include "tools/tiosim/ConnectionEnd.h"

namespace tiosim {
namespace {

constexpr std::size_t kMaxPendingLine = 65536;
// One read of the connection, and, for a unit that stops reading or reads slowly, all that Qt
// holds above the system's buffers, so that it holds its peer back as such firmware does.
constexpr qint64 kReadChunk = 4096;
constexpr int kBacklog = 4;

}  // namespace

// The unit's sockets; it lives on the unit's thread and is used there only.
class UnitServer : public QObject {
 public:
  explicit UnitServer(SimulatedUnit& owner) : unit(owner) {}

  bool Listen(std::string& error, int& port);
  bool Send(const std::string& data);
  void Drop();
  void Resume();
  void Close();

 private:
  void Accept();
  void Read();
  void ReadChunks();
  void HandleLines();
  void PeerEnded(QTcpSocket* socket);
  void EndConnection();
  void HandleLine(const std::string& line);
  void CloseConnection();

  SimulatedUnit& unit;
  std::unique_ptr<QTcpServer> listener;
  QTcpSocket* connection = nullptr;
  std::string lineBuffer;
  int linesOnConnection = 0;
  bool deaf = false;  // the connection is no longer read
  bool reading = false;
  // The peer's end, or a failed answer that made Qt drop the connection, came while reading:
  // the lines read before it are still taken, as the unit had them.
  bool endedWhileReading = false;
};

bool UnitServer::Listen(std::string& error, int& port) {
  const Options& options = unit.options;
  const QHostAddress address(QString::fromStdString(options.address));
  if (address.protocol() != QAbstractSocket::IPv4Protocol) {
    error = "Invalid address " + options.address;
    return false;
  }
  listener = std::make_unique<QTcpServer>();
  listener->setProxy(QNetworkProxy::NoProxy);
  listener->setListenBacklogSize(kBacklog);
  if (!listener->listen(address, static_cast<quint16>(options.port))) {
    error = platform::SystemErrorText(
        "Listen on " + options.address + ":" + std::to_string(options.port),
        platform::ErrnoOf(listener->serverError(), listener->errorString()));
    return false;
  }
  port = listener->serverPort();
  connect(listener.get(), &QTcpServer::newConnection, this, &UnitServer::Accept);
  return true;
}

void UnitServer::Accept() {
  while (QTcpSocket* next = listener->nextPendingConnection()) {
    if (connection != nullptr) {
      connection->disconnect(this);
      connection->abort();
      connection->deleteLater();
    }
    connection = next;
    // A unit answers each line at once; holding small answers back would only add the peer's
    // delayed-acknowledgement time to every exchange.
    next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (unit.options.deafAfterLines > 0 || unit.options.pauseAfterReadMs > 0)
      next->setReadBufferSize(kReadChunk);
    connect(next, &QTcpSocket::readyRead, this, &UnitServer::Read);
    connect(next, &QTcpSocket::disconnected, this, [this, next] { PeerEnded(next); });
    lineBuffer.clear();
    linesOnConnection = 0;
    deaf = false;
    unit.SetConnected(true, true);
    Read();
  }
}

void UnitServer::Read() {
  if (reading) return;
  reading = true;
  ReadChunks();
  reading = false;
  if (endedWhileReading) {
    endedWhileReading = false;
    EndConnection();
  }
}

void UnitServer::ReadChunks() {
  if (unit.readingResumed) deaf = false;
  while (connection != nullptr && !endedWhileReading && !deaf && !unit.stopping &&
         connection->bytesAvailable() > 0) {
    char chunk[kReadChunk];
    const qint64 n = connection->read(chunk, sizeof chunk);
    if (n <= 0) return;
    const auto size = static_cast<std::size_t>(n);
    unit.TakeBytes(chunk, size);
    lineBuffer.append(chunk, size);
    HandleLines();
    if (lineBuffer.size() > kMaxPendingLine) CloseConnection();
    if (unit.options.pauseAfterReadMs > 0) unit.WaitOrStop(unit.options.pauseAfterReadMs);
  }
}

void UnitServer::HandleLines() {
  std::size_t end;
  while (connection != nullptr && !unit.stopping && !deaf &&
         (end = lineBuffer.find('\n')) != std::string::npos) {
    std::string line = lineBuffer.substr(0, end);
    lineBuffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    HandleLine(line);
  }
}

void UnitServer::PeerEnded(QTcpSocket* socket) {
  if (socket != connection) return;
  if (reading) {
    endedWhileReading = true;
    return;
  }
  Read();
  if (socket == connection) EndConnection();
}

void UnitServer::EndConnection() {
  // A connection that is no longer read never shows its end, as with firmware that hangs.
  if (connection == nullptr || deaf) return;
  connection->disconnect(this);
  connection->deleteLater();
  connection = nullptr;
  unit.SetConnected(false, false);
  if (unit.options.onPeerClosed) unit.options.onPeerClosed();
}

void UnitServer::HandleLine(const std::string& line) {
  const std::vector<std::string> answers = unit.TakeLine(line);
  const Options& options = unit.options;
  if (options.onLine) options.onLine(line);
  ++linesOnConnection;
  if (options.dropAfterLines > 0 && linesOnConnection >= options.dropAfterLines) {
    CloseConnection();
    return;
  }
  deaf = !unit.readingResumed && options.deafAfterLines > 0 &&
         linesOnConnection >= options.deafAfterLines;
  if (answers.empty()) return;
  const bool isParamCount = line.rfind("prmnum", 0) == 0;
  const int delay = options.answerDelayMs + (isParamCount ? options.prmnumDelayMs : 0);
  if (delay > 0 && !unit.WaitOrStop(delay)) return;
  for (const std::string& answer : answers) Send(answer + "\n");
}

bool UnitServer::Send(const std::string& data) {
  if (connection == nullptr || connection->state() != QAbstractSocket::ConnectedState) return false;
  const auto size = static_cast<qint64>(data.size());
  if (connection->write(data.data(), size) != size) return false;
  // Out to the system now, as each answer goes out before the next line is read.
  connection->flush();
  return true;
}

void UnitServer::CloseConnection() {
  if (connection == nullptr) return;
  connection->disconnect(this);
  connection->flush();
  connection->abort();
  connection->deleteLater();
  connection = nullptr;
  unit.SetConnected(false, false);
}

void UnitServer::Drop() {
  if (connection == nullptr) return;
  connection->flush();
  // The end is seen by reading, as with a peer's own end.
  EndBothWays(connection->socketDescriptor());
}

void UnitServer::Resume() {
  deaf = false;
  Read();
}

void UnitServer::Close() {
  if (connection != nullptr) {
    connection->disconnect(this);
    connection->abort();
  }
  delete connection;
  connection = nullptr;
  listener.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  unit.SetConnected(false, false);
}

namespace {

// Runs `work` on the unit's thread and waits for it; at once where it is that thread already.
template <typename Work>
void OnThread(QThread& thread, QObject* context, Work work) {
  if (QThread::currentThread() == &thread) {
    work();
    return;
  }
  // The call and its promise travel with the posted call, so that the unit's thread reads
  // nothing off this thread's stack but what the call itself names.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  platform::PostTo(context, [work = std::move(work), done]() mutable {
    work();
    done->set_value();
  });
  finished.wait();
}

}  // namespace

SimulatedUnit::SimulatedUnit(Options unitOptions)
    : options(std::move(unitOptions)), protocol(options) {}

SimulatedUnit::~SimulatedUnit() {
  Stop();
}

bool SimulatedUnit::Start() {
  if (thread) return true;
  // Started here, the thread is in the network namespace of the caller.
  thread = std::make_unique<QThread>();
  thread->setObjectName(QStringLiteral("tio-sim unit"));
  server = std::make_unique<UnitServer>(*this);
  server->moveToThread(thread.get());
  thread->start();
  bool listening = false;
  UnitServer* unitServer = server.get();
  OnThread(*thread, unitServer,
           [&, unitServer] { listening = unitServer->Listen(lastError, boundPort); });
  if (listening) return true;
  Stop();
  stopping = false;
  return false;
}

void SimulatedUnit::Stop() {
  if (!thread) return;
  {
    std::lock_guard guard(stateLock);
    stopping = true;
  }
  stateChanged.notify_all();
  OnThread(*thread, server.get(), [unitServer = server.get()] { unitServer->Close(); });
  thread->quit();
  thread->wait();
  server.reset();
  thread.reset();
}

std::string SimulatedUnit::LastError() const {
  return lastError;
}

std::vector<std::string> SimulatedUnit::TakeLine(const std::string& line) {
  std::vector<std::string> answers;
  {
    std::lock_guard guard(stateLock);
    lines.push_back(line);
    if (!options.silent)
      answers = options.garbageAnswers ? std::vector{GarbageAnswer()} : protocol.Answer(line);
  }
  stateChanged.notify_all();
  return answers;
}

void SimulatedUnit::TakeBytes(const char* data, std::size_t size) {
  std::lock_guard guard(stateLock);
  bytes.append(data, size);
}

bool SimulatedUnit::WaitOrStop(int ms) {
  std::unique_lock lock(stateLock);
  return !stateChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return stopping.load(); });
}

void SimulatedUnit::SetConnected(bool isConnected, bool isNew) {
  std::lock_guard guard(connectionLock);
  if (isNew) ++connections;
  connected = isConnected;
}

bool SimulatedUnit::SendLine(const std::string& line) {
  if (!thread) return false;
  bool sent = false;
  OnThread(*thread, server.get(),
           [&sent, &line, unitServer = server.get()] { sent = unitServer->Send(line + "\n"); });
  return sent;
}

ChangeAtUnit SimulatedUnit::ChangeHere(const std::string& line) {
  ChangeAtUnit change;
  {
    std::lock_guard guard(stateLock);
    change = protocol.ChangeHere(line);
  }
  stateChanged.notify_all();
  if (change.notifyLine && !SendLine(*change.notifyLine)) change.problem = "no connection";
  return change;
}

void SimulatedUnit::DropConnection() {
  if (thread) OnThread(*thread, server.get(), [unitServer = server.get()] { unitServer->Drop(); });
}

void SimulatedUnit::ResumeReading() {
  readingResumed = true;
  if (thread)
    OnThread(*thread, server.get(), [unitServer = server.get()] { unitServer->Resume(); });
}

std::vector<std::string> SimulatedUnit::ReceivedLines() const {
  std::lock_guard guard(stateLock);
  return lines;
}

std::string SimulatedUnit::ReceivedBytes() const {
  std::lock_guard guard(stateLock);
  return bytes;
}

std::size_t SimulatedUnit::LineCount() const {
  std::lock_guard guard(stateLock);
  return lines.size();
}

bool SimulatedUnit::WaitForLineCount(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(stateLock);
  return stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return lines.size() >= count; });
}

ChannelState SimulatedUnit::Channel(int channel) const {
  std::lock_guard guard(stateLock);
  return protocol.Channel(channel);
}

int SimulatedUnit::ConnectionCount() const {
  std::lock_guard guard(connectionLock);
  return connections;
}

bool SimulatedUnit::HasConnection() const {
  std::lock_guard guard(connectionLock);
  return connected;
}

}  // namespace tiosim
