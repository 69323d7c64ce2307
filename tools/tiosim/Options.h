#pragma once

#include <functional>
#include <string>

namespace tiosim {

// Everything a simulated unit can be told, shared by the library and the tio-sim command.
struct Options {
  // Control port. The unit listens only on this address.
  std::string address = "127.0.0.2";
  int port = 49280;  // 0: a free port, see SimulatedUnit::Port

  // What the unit reports about itself.
  int inputs = 16;
  int outputs = 8;
  int gainXExtent = 16;  // channel c travels as x = c mod extent, y = c div extent
  int paramCount = 8;
  std::string deviceId = "SIM-0001";
  std::string category = "Tio1608-D";
  std::string name = "tio-sim";
  bool master48 = false;
  int lowestGain = -6;  // the head-amp gain's range in its description; sets outside are refused
  int highestGain = 66;

  // Timing and faults.
  int answerDelayMs = 0;   // before every answer
  int prmnumDelayMs = 0;   // in addition, before the answer to "prmnum"
  bool silent = false;     // reads and records, answers nothing
  int dropAfterLines = 0;  // closes a connection after this many lines; 0: never
  // Stops reading a connection after answering this many lines, as hung firmware does; the
  // connection stays open and the peer's sends pile up in the socket buffers. 0: never.
  int deafAfterLines = 0;
  int pauseAfterReadMs = 0;     // after each read of the connection, as slow firmware does
  bool garbageAnswers = false;  // answers every line with bytes no reply grammar accepts

  // Called on the unit's thread for every line it receives.
  std::function<void(const std::string& line)> onLine;
  // Called on the unit's thread when the peer has ended a connection.
  std::function<void()> onPeerClosed;
};

}  // namespace tiosim
