#pragma once

#include <cstdint>
#include <string>

// What a Tio unit reported about itself over its control connection; its texts are kept as the
// log shows them (ShownPeerText).
struct UnitSettings {
  std::string id;
  std::int32_t inputs = 0;
  std::int32_t outputs = 0;
  std::int32_t gainXExtent = 0;
  std::int32_t gainYExtent = 0;
  std::int32_t highPassXExtent = 0;
  std::int32_t highPassYExtent = 0;
  std::int32_t phantomXExtent = 0;
  std::int32_t phantomYExtent = 0;
  std::string category;
  std::int32_t minGain = 0;
  std::int32_t maxGain = 0;
  std::string deviceName;
};

// How a unit was found; the texts it announced are kept as the log shows them (ShownPeerText).
struct UnitIdentity {
  std::string ip;
  std::string mac;
  std::string name;
  std::string manufacturer;
};
