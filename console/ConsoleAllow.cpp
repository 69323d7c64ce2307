#include "console/ConsoleAllow.h"

#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <sstream>

#include "platform/HostAddresses.h"

namespace {

using Subnet = std::pair<QHostAddress, int>;

constexpr int kMappedIPv4Prefix = 96;

// Qt reads more than the list has ever taken: shortened and octal IPv4 ("10.1", "010.0.0.1"),
// zone ids ("fe80::1%eth0") and blanks around the address. Those stay refused, so that an entry
// means what it meant before.
bool IsPlainAddress(const QString& text, const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString() == text;
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    return c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  });
}

std::optional<QHostAddress> ParseAddress(const QString& text) {
  QHostAddress address;
  if (!address.setAddress(text) || !IsPlainAddress(text, address)) return std::nullopt;
  return address;
}

// Qt's own IPv6 form of 0.0.0.0 is "::", which would put it beside "::1" and "::/96".
QHostAddress AsIPv6(const QHostAddress& address) {
  if (address.protocol() != QAbstractSocket::IPv4Protocol) return address;
  Q_IPV6ADDR mapped{};
  mapped[10] = mapped[11] = 0xFF;
  qToBigEndian(address.toIPv4Address(), &mapped[12]);
  return QHostAddress(mapped);
}

// An address, or an address, "/" and a prefix length of at most three digits.
std::optional<Subnet> ParseSubnet(const std::string& entry) {
  const QString text = QString::fromStdString(entry);
  const qsizetype slash = text.indexOf('/');
  const auto address = ParseAddress(text.left(slash));
  if (!address) return std::nullopt;
  const bool isIPv4 = address->protocol() == QAbstractSocket::IPv4Protocol;
  const int longest = isIPv4 ? 32 : 128;
  int prefix = longest;
  if (slash >= 0) {
    static const QRegularExpression prefixForm(QStringLiteral("\\A[0-9]{1,3}\\z"));
    const QString prefixText = text.mid(slash + 1);
    if (!prefixForm.match(prefixText).hasMatch()) return std::nullopt;
    prefix = prefixText.toInt();
    if (prefix > longest) return std::nullopt;
  }
  if (isIPv4) return Subnet{AsIPv6(*address), kMappedIPv4Prefix + prefix};
  return Subnet{*address, prefix};
}

std::vector<Subnet> DefaultSubnets() {
  std::vector<Subnet> subnets = {*ParseSubnet("127.0.0.0/8"), *ParseSubnet("::1")};
  for (const platform::HostSubnet& host : platform::HostSubnets())
    if (const auto subnet = ParseSubnet(host.address + "/" + std::to_string(host.prefixLength)))
      subnets.push_back(*subnet);
  return subnets;
}

bool IsMappedIPv4(const Q_IPV6ADDR& bytes) {
  for (int i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

// The range's first address and its prefix; an IPv4 range in IPv4's own form.
std::string RangeText(const Subnet& subnet) {
  Q_IPV6ADDR bytes = subnet.first.toIPv6Address();
  for (int bit = subnet.second; bit < 128; ++bit)
    bytes[bit / 8] &= static_cast<quint8>(~(0x80 >> (bit % 8)));
  if (subnet.second >= kMappedIPv4Prefix && IsMappedIPv4(bytes))
    return QHostAddress(qFromBigEndian<quint32>(&bytes[12])).toString().toStdString() + "/" +
           std::to_string(subnet.second - kMappedIPv4Prefix);
  return QHostAddress(bytes).toString().toStdString() + "/" + std::to_string(subnet.second);
}

}  // namespace

std::vector<std::string> ConsoleAllow::Set(const std::string& allowList) {
  std::vector<std::string> ignored;
  subnets_.clear();
  std::istringstream entries(allowList);
  std::string entry;
  bool any = false;
  while (entries >> entry) {
    any = true;
    if (const auto subnet = ParseSubnet(entry))
      subnets_.push_back(*subnet);
    else
      ignored.push_back(entry);
  }
  // A list that is all typos refuses everyone rather than silently opening the default.
  useDefault_ = !any;
  return ignored;
}

bool ConsoleAllow::Allows(const std::string& peerIp) const {
  const auto address = ParseAddress(QString::fromStdString(peerIp));
  if (!address) return false;
  const QHostAddress peer = AsIPv6(*address);
  const auto& subnets = useDefault_ ? DefaultSubnets() : subnets_;
  return std::any_of(subnets.begin(), subnets.end(), [&](const Subnet& subnet) {
    return peer.isInSubnet(subnet.first, subnet.second);
  });
}

std::vector<std::string> ConsoleAllow::Admitted() const {
  std::vector<std::string> ranges;
  for (const Subnet& subnet : useDefault_ ? DefaultSubnets() : subnets_) {
    std::string range = RangeText(subnet);
    if (std::find(ranges.begin(), ranges.end(), range) == ranges.end())
      ranges.push_back(std::move(range));
  }
  return ranges;
}
