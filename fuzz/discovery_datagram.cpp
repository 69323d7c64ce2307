// Feeds the discovery reply checks with whole datagrams, as the listener thread receives them.
#include <cstddef>
#include <cstdint>

#include "stagebox/DiscoveryDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckReply(data, size, {10, 0, 0, 12});
  return 0;
}
