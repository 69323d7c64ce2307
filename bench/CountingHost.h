#pragma once

#include <cstdint>
#include <string>

#include "console/ConsoleReceiver.h"
#include "controller/ChannelBank.h"

// The bank's and the log's side of the console stream reduced to counters, so that only the
// stream's own work is measured.
class CountingHost : public ConsoleReceiver, public ConsoleLog {
 public:
  void GainRecord(int n, std::uint8_t value) override {
    gains[n] = value;
    ++sends;
  }
  void PhantomRecord(int n, bool on) override {
    phantom[n] = on;
    ++sends;
  }
  void PadRecord(int n, bool on) override {
    pad[n] = on;
    ++sends;
  }
  void EndOfPass() override {}
  void Line(const std::string&, platform::LogLevel) override {}
  void RepeatableLine(const std::string&, platform::LogLevel) override {}
  void LineAboutPeer(const PeerLine&) override {}
  void ValuesChanged() override {}

  std::uint8_t gains[controller::kBankChannels] = {};
  bool phantom[controller::kBankChannels] = {};
  bool pad[controller::kBankChannels] = {};
  long sends = 0;
};
