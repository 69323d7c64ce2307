/*
 * Lists the addresses of this host's interfaces that are up, read afresh from QNetworkInterface on
 * each call. ForEachUpAddress does the filtering by state and family; the public functions differ
 * in loopback, which HostSubnets keeps, and in the form of the result. HostIPv4Addresses is built
 * on HostIPv4Interfaces, so the two agree on which addresses count.
 */
#include "platform/HostAddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QtEndian>

namespace platform {
namespace {

bool IsUp(const QNetworkInterface& interface) {
  return interface.flags().testFlag(QNetworkInterface::IsUp);
}

bool IsLoopback(const QNetworkInterface& interface) {
  return interface.flags().testFlag(QNetworkInterface::IsLoopBack);
}

// The system lists every IPv4 address before any IPv6 one; the address lists keep that order.
template <typename Visit>
void ForEachUpAddress(QAbstractSocket::NetworkLayerProtocol family, Visit visit) {
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    if (!IsUp(interface)) continue;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      if (entry.ip().protocol() == family) visit(interface, entry);
    }
  }
}

// Takes a copy, so the caller's address keeps its scope: fe80::1%eth0 gives fe80::1.
std::string PlainText(QHostAddress address) {
  // A scope id is no part of an address a console can come from.
  address.setScopeId(QString());
  return address.toString().toStdString();
}

}  // namespace

std::vector<HostIPv4Interface> HostIPv4Interfaces() {
  std::vector<HostIPv4Interface> interfaces;
  ForEachUpAddress(QAbstractSocket::IPv4Protocol,
                   [&](const QNetworkInterface& interface, const QNetworkAddressEntry& entry) {
                     if (IsLoopback(interface)) return;
                     interfaces.push_back({static_cast<unsigned>(interface.index()),
                                           qToBigEndian(entry.ip().toIPv4Address())});
                   });
  return interfaces;
}

AddressList HostIPv4Addresses() {
  AddressList addresses;
  for (const HostIPv4Interface& interface : HostIPv4Interfaces()) {
    addresses.push_back(QHostAddress(qFromBigEndian(interface.address)).toString().toStdString());
  }
  return addresses;
}

std::vector<HostSubnet> HostSubnets() {
  std::vector<HostSubnet> subnets;
  for (const auto family : {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
    ForEachUpAddress(family, [&](const QNetworkInterface&, const QNetworkAddressEntry& entry) {
      // Qt reports -1 for an unknown prefix length; such an entry has no usable subnet.
      if (entry.prefixLength() >= 0)
        subnets.push_back({PlainText(entry.ip()), entry.prefixLength()});
    });
  }
  return subnets;
}

}  // namespace platform
