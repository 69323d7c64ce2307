#pragma once

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A datagram a test socket received, with where it came from.
struct ReceivedDatagram {
  std::vector<std::uint8_t> data;
  std::string sender;  // dotted IPv4
  std::uint16_t senderPort = 0;
};

// A plain UDP socket of a test, bound without address reuse to a port in the namespace it was
// made in and closed with its scope.
class TestSocket {
 public:
  explicit TestSocket(std::uint16_t port) {
    bound_ = socket_.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
    if (!bound_) error_ = socket_.errorString().toStdString();
  }

  bool Bound() const { return bound_; }
  const std::string& Error() const { return error_; }

  // Waits a bounded time for one datagram; empty when none came.
  std::optional<ReceivedDatagram> Receive(int timeoutMs) {
    if (!socket_.hasPendingDatagrams() && !socket_.waitForReadyRead(timeoutMs)) return {};
    const QNetworkDatagram datagram = socket_.receiveDatagram();
    if (!datagram.isValid()) return {};
    const QByteArray data = datagram.data();
    return ReceivedDatagram{{data.begin(), data.end()},
                            datagram.senderAddress().toString().toStdString(),
                            static_cast<std::uint16_t>(datagram.senderPort())};
  }

  // To `address`; a multicast one leaves through the named interface when there is one.
  void SendTo(const std::vector<std::uint8_t>& datagram, const std::string& address,
              std::uint16_t port, const char* interface = nullptr) {
    if (interface != nullptr) {
      const QNetworkInterface outgoing = QNetworkInterface::interfaceFromName(interface);
      ASSERT_TRUE(outgoing.isValid()) << "no interface " << interface;
      socket_.setMulticastInterface(outgoing);
    }
    const QByteArray bytes(reinterpret_cast<const char*>(datagram.data()),
                           static_cast<qsizetype>(datagram.size()));
    ASSERT_EQ(socket_.writeDatagram(bytes, QHostAddress(QString::fromStdString(address)), port),
              static_cast<qint64>(datagram.size()))
        << socket_.errorString().toStdString();
  }

 private:
  QUdpSocket socket_;
  bool bound_ = false;
  std::string error_;
};

}  // namespace testsupport
