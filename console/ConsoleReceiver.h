#pragma once

#include <cstdint>
#include <string>

#include "console/PeerLines.h"
#include "platform/LogLevel.h"

// Where the console's decoded records go: the channel bank. Called on the network thread.
class ConsoleReceiver {
 public:
  virtual void GainRecord(int channel, std::uint8_t value) = 0;  // channel 0..63
  virtual void PhantomRecord(int channel, bool on) = 0;
  virtual void PadRecord(int channel, bool on) = 0;
  // A read's records are applied: what waits for the units may go out.
  virtual void EndOfPass() = 0;

 protected:
  ~ConsoleReceiver() = default;
};

// The console side's log lines, handed on without waiting.
class ConsoleLog {
 public:
  virtual void Line(const std::string& line, platform::LogLevel level) = 0;
  virtual void RepeatableLine(const std::string& line, platform::LogLevel level) = 0;  // folded
  virtual void LineAboutPeer(const PeerLine& line) = 0;  // folded by peer
  // The display should show the bank anew.
  virtual void ValuesChanged() = 0;

 protected:
  ~ConsoleLog() = default;
};
