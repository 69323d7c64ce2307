#include "stagebox/DiscoveryDatagram.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kIpOffset = 8;
constexpr std::size_t kMacOffset = 24;
constexpr std::size_t kServiceLengthOffset = 30;
constexpr std::size_t kServiceOffset = 31;
constexpr std::size_t kNameBlockFlagOffset = 39;
constexpr std::size_t kNameBlockOffset = 41;

bool IsScpService(const std::uint8_t* data) {
  if (data[kServiceLengthOffset] != kDiscoveryService.size()) return false;
  const std::string_view service(reinterpret_cast<const char*>(data + kServiceOffset),
                                 kDiscoveryService.size());
  return EqualsIgnoringAsciiCase(service, kDiscoveryService);
}

std::string DottedAddress(const std::uint8_t* bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

std::string MacText(const std::uint8_t* bytes) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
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

  std::string Text(std::size_t size) {
    const std::size_t start = position_ < length_ ? position_ : length_;
    const std::size_t available = length_ - start;
    const std::size_t taken = size < available ? size : available;
    position_ += size;
    return FromWireBytes(std::string_view(reinterpret_cast<const char*>(data_ + start), taken));
  }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t position_;
};

void ReadNameBlock(const std::uint8_t* data, std::size_t length, TYI_Device_Data& device) {
  FieldReader reader(data, length, kNameBlockOffset);
  const auto manuLength = reader.NextLength();
  if (!manuLength) return;
  device.Manu = reader.Text(*manuLength);
  const auto nameLength = reader.NextLength();
  if (!nameLength) return;
  if (*nameLength != 0) device.name = reader.Text(*nameLength);
  const auto secondLength = reader.NextLength();
  if (!secondLength || *secondLength == 0) return;
  device.name += " " + reader.Text(*secondLength);
}

}  // namespace

std::vector<std::uint8_t> BuildProbe() {
  std::vector<std::uint8_t> probe = {'Y', 'S', 'D', 'P', 0x00, 0x23, 0x00, 0x04};
  probe.insert(probe.end(), 16, 0x00);
  probe.insert(probe.end(), 6, 0xFF);
  probe.push_back(static_cast<std::uint8_t>(kDiscoveryService.size()));
  probe.insert(probe.end(), kDiscoveryService.begin(), kDiscoveryService.end());
  probe.insert(probe.end(), {0x00, 0x00});
  return probe;
}

std::optional<TYI_Device_Data> ParseReply(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length <= 40 || data[6] == 0) return std::nullopt;
  if (!IsScpService(data)) return std::nullopt;
  TYI_Device_Data device;
  device.ip = DottedAddress(data + kIpOffset);
  device.mac = MacText(data + kMacOffset);
  const unsigned nameBlockFlag = data[kNameBlockFlagOffset] * 256u + data[kNameBlockFlagOffset + 1];
  if (nameBlockFlag != 0) ReadNameBlock(data, length, device);
  return device;
}
