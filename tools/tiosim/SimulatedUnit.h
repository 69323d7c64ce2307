#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/tiosim/Options.h"
#include "tools/tiosim/UnitProtocol.h"

class QThread;

namespace tiosim {

class UnitServer;

// A simulated Tio unit on its control port, served on a thread of its own; a new connection
// replaces the old one. Everything it received and its channel state can be read from any thread.
class SimulatedUnit {
 public:
  explicit SimulatedUnit(Options options);
  ~SimulatedUnit();
  SimulatedUnit(const SimulatedUnit&) = delete;
  SimulatedUnit& operator=(const SimulatedUnit&) = delete;

  // Binds and listens on the options' address, in the network namespace of the calling thread;
  // false, with LastError, when it cannot.
  bool Start();
  void Stop();
  std::string LastError() const;
  int Port() const { return boundPort; }
  const Options& GetOptions() const { return options; }

  // Lines received on every connection so far, without line ends, and the raw bytes.
  std::vector<std::string> ReceivedLines() const;
  std::string ReceivedBytes() const;
  std::size_t LineCount() const;
  bool WaitForLineCount(std::size_t count, int timeoutMs) const;
  ChannelState Channel(int channel) const;
  int ConnectionCount() const;
  bool HasConnection() const;

  // Sends one line (LF added), such as a "NOTIFY set ..." line, on the current connection.
  bool SendLine(const std::string& line);
  // A change made at the unit itself (see UnitProtocol::ChangeHere): the NOTIFY line goes to the
  // connection, which is the unit's only one.
  ChangeAtUnit ChangeHere(const std::string& line);
  // Ends the current connection as a unit that closes it would.
  void DropConnection();
  // Reads again after deafAfterLines stopped it, on this connection and every later one.
  void ResumeReading();

 private:
  friend class UnitServer;

  // What the server thread records of one line, and the answers it is to send.
  std::vector<std::string> TakeLine(const std::string& line);
  void TakeBytes(const char* data, std::size_t size);
  // Waits ms unless the unit stops first; false when it stopped.
  bool WaitOrStop(int ms);
  void SetConnected(bool connected, bool isNew);

  const Options options;
  int boundPort = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> readingResumed{false};
  std::string lastError;
  std::unique_ptr<QThread> thread;
  std::unique_ptr<UnitServer> server;  // lives on `thread`

  mutable std::mutex connectionLock;
  int connections = 0;
  bool connected = false;

  // Guards protocol state and what was received; also waited on by delays and line waiters.
  mutable std::mutex stateLock;
  mutable std::condition_variable stateChanged;
  UnitProtocol protocol;
  std::vector<std::string> lines;
  std::string bytes;
};

}  // namespace tiosim
