/*
 * Builds and reads discovery datagrams. Probe and reply share a 41-byte head; a reply adds three
 * texts, each behind a length byte. The builders fill the head, append the texts and write the
 * length fields last, since those depend on the final size. The readers check the received length
 * and the service before they use the fixed offsets, and CheckReply then holds the address named
 * in the reply against the sender's. Nothing is kept between calls.
 */
#include "stagebox/DiscoveryDatagram.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "stagebox/PeerText.h"

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'Y', 'S', 'D', 'P'};
// Big-endian count of the bytes from the kind on.
constexpr std::size_t kLengthOffset = 4;
// The length field counts from here, so a 41-byte probe carries 41 - 6 = 35.
constexpr std::size_t kKindOffset = 6;
constexpr std::uint8_t kProbeKind = 0;
constexpr std::uint8_t kReplyKind = 1;
constexpr std::size_t kIpOffset = 8;
constexpr std::size_t kMacOffset = 24;
constexpr std::size_t kServiceLengthOffset = 30;
// The eight characters of the service fill bytes 31 to 38, right up to the name block's length at
// 39; a longer name would run into it.
constexpr std::size_t kServiceOffset = 31;
// Big-endian length of the name block in a reply; a reader takes any non-zero value as "present".
constexpr std::size_t kNameBlockFlagOffset = 39;
// Also the least length a reader accepts, which is what makes the fixed offsets above readable.
constexpr std::size_t kNameBlockOffset = 41;
// The largest value that the single length byte can hold.
constexpr std::size_t kLongestText = 255;

// The fixed part that probe and reply share, up to the name block, which is announced empty.
std::vector<std::uint8_t> Head(std::uint8_t kind, const std::array<std::uint8_t, 4>& ip,
                               const std::array<std::uint8_t, 6>& mac) {
  // Bytes not written below stay zero, among them 12 to 23 and the name block's length at 39 and
  // 40.
  std::vector<std::uint8_t> datagram(kNameBlockOffset, 0x00);
  std::copy(kMagic.begin(), kMagic.end(), datagram.begin());
  datagram[kKindOffset] = kind;
  datagram[kKindOffset + 1] = 0x04;  // the same in probe and reply
  std::copy(ip.begin(), ip.end(), datagram.begin() + kIpOffset);
  std::copy(mac.begin(), mac.end(), datagram.begin() + kMacOffset);
  datagram[kServiceLengthOffset] = static_cast<std::uint8_t>(kDiscoveryService.size());
  std::copy(kDiscoveryService.begin(), kDiscoveryService.end(), datagram.begin() + kServiceOffset);
  return datagram;
}

// High byte first: 300 is stored as 0x01, 0x2C. Bits above the lowest 16 are dropped; the longest
// reply, 41 + 3 * 256 = 809 bytes, stays far below that.
void PutBigEndian16(std::vector<std::uint8_t>& datagram, std::size_t offset, std::size_t value) {
  datagram[offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  datagram[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Must run after the last append, because it takes the datagram's size at that moment.
void PutLength(std::vector<std::uint8_t>& datagram) {
  PutBigEndian16(datagram, kLengthOffset, datagram.size() - kKindOffset);
}

// The cut comes after the conversion, so the limit counts bytes as sent, not UTF-8 bytes. An empty
// text still adds its zero length byte, which keeps the following fields in their places.
void AppendText(std::vector<std::uint8_t>& datagram, const std::string& utf8) {
  std::string ascii = ToWireAscii(utf8);
  if (ascii.size() > kLongestText) ascii.resize(kLongestText);
  datagram.push_back(static_cast<std::uint8_t>(ascii.size()));
  datagram.insert(datagram.end(), ascii.begin(), ascii.end());
}

std::array<std::uint8_t, 4> AddressBytes(const std::string& dotted) {
  in_addr address{};
  if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) {
    throw std::invalid_argument("not an IPv4 address: " + dotted);
  }
  std::array<std::uint8_t, 4> bytes;
  // inet_pton stores the address in network order, so a plain copy gives the bytes as dotted,
  // whatever the byte order of the machine.
  std::memcpy(bytes.data(), &address.s_addr, bytes.size());
  return bytes;
}

// The caller must have made sure of at least kNameBlockOffset bytes. The length byte is compared
// first, so a longer name that merely begins with the service does not match.
bool IsScpService(const std::uint8_t* data) {
  if (data[kServiceLengthOffset] != kDiscoveryService.size()) return false;
  const std::string_view service(reinterpret_cast<const char*>(data + kServiceOffset),
                                 kDiscoveryService.size());
  return EqualsIgnoringAsciiCase(service, kDiscoveryService);
}

Ipv4Bytes AddressAt(const std::uint8_t* bytes) {
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string MacText(const std::uint8_t* bytes) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    // Two digits and the terminator need three bytes; the padding in the format turns 0x0A into
    // "0A".
    char part[4];
    std::snprintf(part, sizeof part, "%02X", bytes[i]);
    if (i > 0) text += ':';
    text += part;
  }
  return text;
}

// Reads length-prefixed text fields one after another, each cut at the end of the datagram.
class FieldReader {
 public:
  FieldReader(const std::uint8_t* data, std::size_t length, std::size_t position)
      : data_(data), length_(length), position_(position) {}

  // The length byte of the next field; empty once the datagram has ended.
  std::optional<std::size_t> NextLength() {
    if (position_ >= length_) return std::nullopt;
    return data_[position_++];
  }

  // Moves on by the announced size even when fewer bytes are left. With 50 bytes, position 45 and
  // size 10, it takes 5 and leaves the position at 55, so the next NextLength comes back empty.
  std::string Text(std::size_t size) {
    // Holding the start at the end of the data keeps the unsigned subtraction below from wrapping
    // round.
    const std::size_t start = position_ < length_ ? position_ : length_;
    const std::size_t available = length_ - start;
    const std::size_t taken = size < available ? size : available;
    position_ += size;
    // A unit's own text, as the log shows it.
    return ShownPeerText(
        FromWireBytes(std::string_view(reinterpret_cast<const char*>(data_ + start), taken)));
  }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t position_;
};

// A block that ends early is no error: the fields read so far are kept and the rest stay as they
// were.
void ReadNameBlock(const std::uint8_t* data, std::size_t length, UnitIdentity& device) {
  FieldReader reader(data, length, kNameBlockOffset);
  const auto manuLength = reader.NextLength();
  if (!manuLength) return;
  device.manufacturer = reader.Text(*manuLength);
  const auto nameLength = reader.NextLength();
  if (!nameLength) return;
  if (*nameLength != 0) device.name = reader.Text(*nameLength);
  const auto secondLength = reader.NextLength();
  if (!secondLength || *secondLength == 0) return;
  // The second name has no field of its own in the identity; "Stage" and "Left" become "Stage
  // Left".
  device.name += " " + reader.Text(*secondLength);
}

}  // namespace

std::vector<std::uint8_t> BuildProbe() {
  std::vector<std::uint8_t> probe = Head(kProbeKind, {}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  PutLength(probe);
  return probe;
}

bool IsDiscoveryProbe(const std::uint8_t* data, std::size_t length) {
  // The length test has to stand before the kind is read.
  if (data == nullptr || length < kNameBlockOffset || data[kKindOffset] != kProbeKind) return false;
  return IsScpService(data);
}

std::vector<std::uint8_t> BuildDiscoveryReply(const DiscoveryIdentity& identity) {
  std::vector<std::uint8_t> reply = Head(kReplyKind, AddressBytes(identity.ip), identity.mac);
  AppendText(reply, identity.manufacturer);
  AppendText(reply, identity.name);
  // A missing second name is sent as an empty text, so a reply has three fields in either case.
  AppendText(reply, identity.secondName.value_or(""));
  PutLength(reply);
  // Texts of 6, 4 and 0 bytes make a block of 13, a datagram of 54 and a length field of 48.
  PutBigEndian16(reply, kNameBlockFlagOffset, reply.size() - kNameBlockOffset);
  return reply;
}

std::optional<UnitIdentity> ParseReply(const std::uint8_t* data, std::size_t length) {
  // Any kind other than a probe's passes, not just kReplyKind.
  if (data == nullptr || length < kNameBlockOffset || data[kKindOffset] == kProbeKind) {
    return std::nullopt;
  }
  if (!IsScpService(data)) return std::nullopt;
  UnitIdentity device;
  device.ip = DottedAddress(AddressAt(data + kIpOffset));
  device.mac = MacText(data + kMacOffset);
  const unsigned nameBlockFlag = data[kNameBlockFlagOffset] * 256u + data[kNameBlockFlagOffset + 1];
  if (nameBlockFlag != 0) ReadNameBlock(data, length, device);
  return device;
}

std::string DottedAddress(const Ipv4Bytes& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

bool IsUnitAddress(const Ipv4Bytes& address) {
  const bool loopback = address[0] == 127;
  const bool unspecified = address == Ipv4Bytes{0, 0, 0, 0};
  const bool broadcast = address == Ipv4Bytes{255, 255, 255, 255};
  // The top four bits are 1110 for first bytes 224 to 239.
  const bool multicast = (address[0] & 0xF0) == 0xE0;
  return !loopback && !unspecified && !broadcast && !multicast;
}

CheckedReply CheckReply(const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender) {
  std::optional<UnitIdentity> device = ParseReply(data, length);
  if (!device) return {};
  CheckedReply checked{ReplyVerdict::Unit, std::move(*device), DottedAddress(sender)};
  // Readable because ParseReply has already turned down datagrams that are too short.
  const Ipv4Bytes named = AddressAt(data + kIpOffset);
  if (named != sender) {
    checked.verdict = ReplyVerdict::OtherSender;
  } else if (!IsUnitAddress(named)) {
    checked.verdict = ReplyVerdict::NoUnitAddress;
  }
  return checked;
}
