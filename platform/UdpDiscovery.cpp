/*
 * Exchanges discovery datagrams over a Qt UDP socket: probes go out as broadcasts, and what
 * arrives is passed to the receiver from the thread's event loop. Activate comes first; it opens
 * and binds the socket, joins the group and only then connects readyRead to ReadPending. The
 * existence of socket_ is the whole listening state, so StopListening ends listening by destroying
 * it, and a later Activate can open a new one.
 */
#include "platform/UdpDiscovery.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/HostAddresses.h"
#include "platform/SocketError.h"
#include "platform/SocketErrorText.h"

namespace platform {
namespace {

// One entry per interface (its first address), in the system's order.
std::vector<HostIPv4Interface> UpIpv4Interfaces() {
  std::vector<HostIPv4Interface> interfaces;
  for (const HostIPv4Interface& candidate : HostIPv4Interfaces()) {
    if (candidate.index == 0) continue;
    const bool known =
        std::any_of(interfaces.begin(), interfaces.end(),
                    [&](const HostIPv4Interface& seen) { return seen.index == candidate.index; });
    if (!known) interfaces.push_back(candidate);
  }
  return interfaces;
}

// "what: system text", with the system's error code where Qt's error names one.
SocketError Failure(const std::string& what, const QUdpSocket& socket) {
  // ErrnoOf yields 0 where Qt's error matches no system code; Qt's own text then stands in.
  const int error = ErrnoOf(socket.error(), socket.errorString());
  if (error != 0) return {what, error};
  return SocketError(what + ": " + socket.errorString().toStdString());
}

QHostAddress AddressOf(const HostIPv4Interface& interface) {
  // The address is held in network byte order, while QHostAddress takes a host-order number: bytes
  // C0 A8 01 05 become 0xC0A80105, which is 192.168.1.5.
  return QHostAddress(qFromBigEndian(interface.address));
}

// Qt folds every failed send into one text of its own; the system's is still in errno then.
int SendError(const QUdpSocket& socket) {
  const int error = errno;
  if (error != 0) return error;
  const int folded = ErrnoOf(socket.error(), socket.errorString());
  return folded != 0 ? folded : EIO;
}

}  // namespace

UdpDiscovery::UdpDiscovery(std::uint16_t port, std::string group)
    : port_(port), group_(std::move(group)) {}

UdpDiscovery::~UdpDiscovery() = default;

void UdpDiscovery::Activate(Receiver receiver) {
  // A second call while listening changes nothing; the first receiver stays.
  if (socket_) return;
  socket_ = std::make_unique<QUdpSocket>();
  // Units answer on the show network, never through a proxy; asking the system for one would
  // cost a lookup on a thread of its own.
  socket_->setProxy(QNetworkProxy::NoProxy);
  try {
    OpenAndJoin();
  } catch (...) {
    // Without this a failed bind or join would leave Listening true and make the next Activate
    // return at once.
    socket_.reset();
    throw;
  }
  receiver_ = std::move(receiver);
  // The socket is also the context object, so the connection ends with it.
  QObject::connect(socket_.get(), &QUdpSocket::readyRead, socket_.get(), [this] { ReadPending(); });
}

void UdpDiscovery::OpenAndJoin() {
  if (!socket_->bind(QHostAddress::AnyIPv4, port_, QAbstractSocket::DontShareAddress)) {
    throw Failure("Could not bind to port " + std::to_string(port_), *socket_);
  }
  socket_->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(0));
  const QHostAddress group(QString::fromStdString(group_));
  // Text that is no address has an unknown protocol, so it fails here just as an IPv6 group does.
  if (group.protocol() != QAbstractSocket::IPv4Protocol) {
    throw SocketError("Invalid group " + group_, EINVAL);
  }
  const std::vector<HostIPv4Interface> interfaces = UpIpv4Interfaces();
  const std::string joinWhat = "Could not join group " + group_;
  if (interfaces.empty()) throw SocketError(joinWhat, ENODEV);
  for (const HostIPv4Interface& interface : interfaces) {
    const QNetworkInterface member = QNetworkInterface::interfaceFromIndex(int(interface.index));
    if (!socket_->joinMulticastGroup(group, member)) {
      throw Failure(joinWhat, *socket_);
    }
  }
}

bool UdpDiscovery::Listening() const {
  return socket_ != nullptr;
}

void UdpDiscovery::ReadPending() {
  // Reads until the queue is empty, because Qt may not signal readyRead again while datagrams are
  // left unread.
  while (socket_ && socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram();
    if (!datagram.isValid()) return;
    bool isIpv4 = false;
    const quint32 from = datagram.senderAddress().toIPv4Address(&isIpv4);
    if (!isIpv4) continue;
    Ipv4Bytes sender{};
    qToBigEndian(from, sender.data());
    const QByteArray data = datagram.data();
    try {
      // The pointer leads into data, which lasts for this round only; a receiver that needs the
      // bytes later must copy them.
      receiver_(reinterpret_cast<const std::uint8_t*>(data.constData()),
                static_cast<std::size_t>(data.size()), sender);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Discovery datagram dropped: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "Discovery datagram dropped\n");
    }
  }
}

void UdpDiscovery::SendProbe(const std::vector<std::uint8_t>& datagram) {
  if (!socket_) throw SocketError("Could not send the probe", EBADF);
  const std::vector<HostIPv4Interface> interfaces = UpIpv4Interfaces();
  if (interfaces.empty()) throw SocketError("Could not send the probe", ENETUNREACH);
  const QByteArray probe(reinterpret_cast<const char*>(datagram.data()),
                         static_cast<qsizetype>(datagram.size()));
  int firstError = 0;
  // Every network gets its probe even when one of them refuses it.
  for (const HostIPv4Interface& interface : interfaces) {
    QNetworkDatagram outgoing(probe, QHostAddress(QHostAddress::Broadcast), port_);
    outgoing.setInterfaceIndex(interface.index);
    outgoing.setSender(AddressOf(interface));
    // Cleared so that SendError cannot mistake a value left by an earlier call for this send's
    // error.
    errno = 0;
    if (socket_->writeDatagram(outgoing) < 0 && firstError == 0) firstError = SendError(*socket_);
  }
  if (firstError != 0) throw SocketError("Could not send the probe", firstError);
}

void UdpDiscovery::StopListening() {
  socket_.reset();
  receiver_ = nullptr;
}

}  // namespace platform
