// Feeds the discovery reply parser with whole datagrams, as the listener thread receives them.
#include <cstddef>
#include <cstdint>

#include "stagebox/DiscoveryDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseReply(data, size);
  return 0;
}
