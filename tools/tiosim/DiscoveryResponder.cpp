/*
 * Answers discovery probes over UDP with a reply built once in the constructor. Start binds the
 * socket on the calling thread, then moves it to a thread of its own, where each readyRead runs
 * Serve. From then on only that thread touches the socket, until Stop has it deleted there and
 * ends the thread. A failed bind throws from Start, while errors during serving are only printed,
 * so one failed answer does not end the service.
 */
#include "tools/tiosim/DiscoveryResponder.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QThread>
#include <QUdpSocket>
#include <cerrno>
#include <cstdio>
#include <future>

#include "platform/NetworkThread.h"
#include "platform/SocketError.h"
#include "platform/SocketErrorText.h"
#include "platform/SystemError.h"

namespace tiosim {
namespace {

constexpr qint64 kLargestDatagram = 2048;

std::string ErrorOf(const QUdpSocket& socket) {
  return platform::SystemErrorMessage(platform::ErrnoOf(socket.error(), socket.errorString()));
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(const DiscoveryIdentity& identity,
                                       DiscoveryResponderOptions options)
    : options_(std::move(options)), reply_(BuildDiscoveryReply(identity)) {}

DiscoveryResponder::~DiscoveryResponder() {
  Stop();
}

void DiscoveryResponder::Start() {
  // A Start while already running does nothing.
  if (thread_) return;
  const QHostAddress local(QString::fromStdString(options_.bindAddress));
  // Text that is no address has no IPv4 protocol either, so this refuses it along with IPv6.
  if (local.protocol() != QAbstractSocket::IPv4Protocol)
    throw platform::SocketError("Invalid address " + options_.bindAddress, EINVAL);
  // Bound here, in the caller's network namespace, then served on the thread.
  auto socket = std::make_unique<QUdpSocket>();
  socket->setProxy(QNetworkProxy::NoProxy);
  // Nothing is stored in the members yet, so after a throw Stop does nothing and Start can be
  // tried again.
  if (!socket->bind(local, options_.port, QAbstractSocket::DontShareAddress)) {
    throw platform::SocketError("Could not bind to port " + std::to_string(options_.port),
                                platform::ErrnoOf(socket->error(), socket->errorString()));
  }
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("tio-sim discovery"));
  worker_ = std::make_unique<QObject>();
  socket_ = socket.release();
  // As a child of the worker, the socket moves to the thread along with it.
  socket_->setParent(worker_.get());
  // The worker as context makes Serve run on the worker's thread.
  QObject::connect(socket_, &QUdpSocket::readyRead, worker_.get(), [this] { Serve(); });
  worker_->moveToThread(thread_.get());
  thread_->start();
}

void DiscoveryResponder::Stop() {
  if (!thread_) return;
  std::promise<void> closed;
  platform::PostTo(worker_.get(), [this, &closed] {
    // Deleted on the thread it lives on. The wait below also keeps closed alive while this task
    // uses it by reference.
    delete socket_;
    closed.set_value();
  });
  closed.get_future().wait();
  socket_ = nullptr;
  thread_->quit();
  thread_->wait();
  // Only after the thread has ended, when no task of the worker can still be running.
  worker_.reset();
  thread_.reset();
}

void DiscoveryResponder::Serve() {
  const QByteArray reply(reinterpret_cast<const char*>(reply_.data()),
                         static_cast<qsizetype>(reply_.size()));
  // One signal may stand for several datagrams, so all that wait are read.
  while (socket_->hasPendingDatagrams()) {
    const QNetworkDatagram probe = socket_->receiveDatagram(kLargestDatagram);
    const QByteArray payload = probe.data();
    if (!probe.isValid() ||
        !IsDiscoveryProbe(reinterpret_cast<const std::uint8_t*>(payload.constData()),
                          static_cast<std::size_t>(payload.size()))) {
      continue;
    }
    // Counted before the reply leaves, so that whoever holds the reply also sees the count.
    ++answered_;
    if (socket_->writeDatagram(reply, probe.senderAddress(),
                               static_cast<quint16>(probe.senderPort())) < 0) {
      std::fprintf(stderr, "Responder could not answer: %s\n", ErrorOf(*socket_).c_str());
    }
    if (options_.alsoMulticast) AnswerGroup(probe.interfaceIndex());
  }
}

void DiscoveryResponder::AnswerGroup(unsigned interfaceIndex) {
  const QByteArray reply(reinterpret_cast<const char*>(reply_.data()),
                         static_cast<qsizetype>(reply_.size()));
  const QHostAddress group(QString::fromStdString(options_.group));
  if (group.protocol() != QAbstractSocket::IPv4Protocol) {
    std::fprintf(stderr, "Responder could not answer the group: %s\n",
                 platform::SystemErrorMessage(EINVAL).c_str());
    return;
  }
  // The interface is a setting of the whole socket, so it is set anew for each probe; otherwise
  // the one from an earlier probe would still apply.
  socket_->setMulticastInterface(
      QNetworkInterface::interfaceFromIndex(static_cast<int>(interfaceIndex)));
  // Goes to the responder's own port, not to the prober's as the direct reply does.
  if (socket_->writeDatagram(reply, group, options_.port) < 0)
    std::fprintf(stderr, "Responder could not answer the group: %s\n", ErrorOf(*socket_).c_str());
}

}  // namespace tiosim
