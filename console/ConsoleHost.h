#pragma once

#include <cstdint>
#include <string>

#include "console/PeerLines.h"

// What the console link needs of the main window. Called on the console connection's thread.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Hands a log line to the window's thread without waiting for it.
  virtual void LogFromConsole(const std::string& line) = 0;
  // As LogFromConsole, for a line that an outside peer can make come again and again (a refusal):
  // the log may fold its repeats.
  virtual void LogRepeatableFromConsole(const std::string& line) { LogFromConsole(line); }
  // As LogFromConsole, for a line about a peer: the log may fold it by peer and across peers.
  virtual void LogPeerFromConsole(const PeerLine& line) { LogFromConsole(line.text); }
  virtual bool IsValidChannel(int n) = 0;
  virtual void StoreGain(int n, std::uint8_t value) = 0;
  virtual void StorePhantom(int n, bool on) = 0;
  virtual void StorePad(int n, bool on) = 0;
  // Asks for a repaint of the value grid without waiting for it.
  virtual void UpdateValueDisplay() = 0;
  virtual void SendGain(int n) = 0;
  virtual void SendPhantom(int n) = 0;
};
