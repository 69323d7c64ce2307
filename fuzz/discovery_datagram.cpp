// Feeds the discovery reply parser with whole datagrams, as the listener thread receives them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if __has_include("stagebox/DiscoveryDatagram.h")
#include "stagebox/DiscoveryDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseReply(data, size);
  return 0;
}
#else
// The datagram parser has not landed yet: the target builds and says so, so the other targets
// still run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::fprintf(stderr, "fuzz_discovery_datagram: stagebox/DiscoveryDatagram.h is missing\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
  return 0;
}
#endif
