/*
 * Turns receiver and log callbacks into short text events that a test can compare as a list,
 * beside a bank of 64 channels held in atomics. Gain and pad records both end in SendGain, which
 * works out the sent gain from the bank, while a phantom record writes its event directly. Log
 * lines and sends share one mutex and are read as copies. ExpectedBank derives the same bank
 * straight from the words, and ExpectBank compares the two.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ConsoleReceiver.h"

// Stands in for the channel bank and the bridge's log: keeps a bank and records every log line and
// every send, with the gain as the unit would receive it (pad taken off).
class FakeReceiver : public ConsoleReceiver, public ConsoleLog {
 public:
  void GainRecord(int n, std::uint8_t value) override {
    // Stored before the send, because SendGain reads the bank and because a send that throws must
    // still leave the new value behind.
    gains[n] = value;
    SendGain(n);
  }
  void PhantomRecord(int n, bool on) override {
    phantom[n] = on;
    Record("p48 " + std::to_string(n) + " " + (on ? "1" : "0"));
  }
  void PadRecord(int n, bool on) override {
    pad[n] = on;
    SendGain(n);
  }
  void EndOfPass() override {}
  void Line(const std::string& line, platform::LogLevel) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
  }
  void RepeatableLine(const std::string& line, platform::LogLevel level) override {
    Line(line, level);
  }
  void LineAboutPeer(const PeerLine& line) override { Line(line.text, line.level); }
  void ValuesChanged() override {}

  void Record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back(event);
  }
  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::vector<std::string> Sends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
  }
  bool Logged(const std::string& line) const {
    // Log() returns a copy that lives for the whole loop, so the mutex is not held while
    // comparing.
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }

  std::array<std::atomic<std::uint8_t>, 64> gains{};
  std::array<std::atomic<bool>, 64> phantom{};
  std::array<std::atomic<bool>, 64> pad{};
  std::atomic<bool> failNextSend{false};

 private:
  void SendGain(int n) {
    // The exchange clears the flag as it reads it, so one setting fails one send, and the throw
    // comes before Record, so the failed send leaves no event.
    if (failNextSend.exchange(false)) throw std::runtime_error("unit failed");
    Record("gain " + std::to_string(n) + " " + std::to_string(gains[n] - (pad[n] ? 16 : 0)));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> sends_;
};

// The bank a stream of well-formed records leaves behind.
struct ExpectedBank {
  std::array<int, 64> gains{};
  std::array<bool, 64> phantom{};
  std::array<bool, 64> pad{};

  void Apply(const std::vector<std::uint32_t>& words) {
    // Steps by whole records of four words and ignores an incomplete tail. The words must be
    // aligned and their channels below 64, since the index is not checked.
    for (std::size_t i = 0; i + 3 < words.size(); i += 4) {
      const auto channel = words[i + 2];
      if (words[i] == 50000) gains[channel] = static_cast<int>(words[i + 3] & 0xFF);
      if (words[i] == 50003) phantom[channel] = words[i + 3] != 0;
      if (words[i] == 50004) pad[channel] = words[i + 3] != 0;
    }
  }
};

// Every channel of the host's bank as expected.
inline void ExpectBank(const FakeReceiver& host, const ExpectedBank& expected) {
  for (int n = 0; n < 64; ++n) {
    SCOPED_TRACE("channel " + std::to_string(n));
    EXPECT_EQ(host.gains[n], expected.gains[n]);
    EXPECT_EQ(host.phantom[n], expected.phantom[n]);
    EXPECT_EQ(host.pad[n], expected.pad[n]);
  }
}
