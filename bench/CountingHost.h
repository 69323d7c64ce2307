#pragma once

#include <cstdint>
#include <string>

#include "console/ConsoleHost.h"
#include "controller/ChannelBank.h"

// The window's side of the console stream reduced to counters, so that only the stream's own work
// is measured.
class CountingHost : public ConsoleHost {
 public:
  void LogFromConsole(const std::string&) override {}
  bool IsValidChannel(int n) override { return n >= 0 && n < controller::kBankChannels; }
  void StoreGain(int n, std::uint8_t value) override { gains[n] = value; }
  void StorePhantom(int n, bool on) override { phantom[n] = on; }
  void StorePad(int n, bool on) override { pad[n] = on; }
  void UpdateValueDisplay() override { ++repaints; }
  void SendGain(int) override { ++sends; }
  void SendPhantom(int) override { ++sends; }

  std::uint8_t gains[controller::kBankChannels] = {};
  bool phantom[controller::kBankChannels] = {};
  bool pad[controller::kBankChannels] = {};
  long repaints = 0;
  long sends = 0;
};
