#pragma once

#include <cstdint>
#include <string>

// What the console link needs of the main window. Called on the console connection's thread.
class TConsoleHost {
 public:
  virtual ~TConsoleHost() = default;
  // Hands a log line to the window's thread without waiting for it.
  virtual void LogFromConsole(const std::string& line) = 0;
  // As LogFromConsole, for a line that an outside peer can make come again and again (a refusal):
  // the log may fold its repeats.
  virtual void LogRepeatableFromConsole(const std::string& line) { LogFromConsole(line); }
  virtual bool IsValidChannel(int n) = 0;
  virtual void StoreGain(int n, std::uint8_t value) = 0;
  virtual void StorePhantom(int n, bool on) = 0;
  virtual void StorePad(int n, bool on) = 0;
  // Asks for a repaint of the value grid without waiting for it.
  virtual void UpdateValueDisplay() = 0;
  virtual void SendGain(int n) = 0;
  virtual void SendPhantom(int n) = 0;
};
