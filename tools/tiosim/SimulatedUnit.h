#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tools/posix/WakeUp.h"
#include "tools/tiosim/Options.h"
#include "tools/tiosim/UnitProtocol.h"

namespace tiosim {

// A simulated Tio unit on its control port: one thread accepts and serves; a new connection
// replaces the old one. Everything it received and its channel state can be read from any thread.
class SimulatedUnit {
 public:
  explicit SimulatedUnit(Options options);
  ~SimulatedUnit();
  SimulatedUnit(const SimulatedUnit&) = delete;
  SimulatedUnit& operator=(const SimulatedUnit&) = delete;

  // Binds and listens on the options' address; false, with LastError, when it cannot.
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
  void Serve();
  void Accept();
  void ReadConnection();
  void HandleLine(const std::string& line);
  bool SendRaw(const std::string& bytes);
  void CloseConnection();
  bool WaitOrStop(int ms);

  const Options options;
  platform::FileDescriptor listener;
  posix::WakeUp wake;
  int boundPort = 0;
  std::thread server;
  std::atomic<bool> stopping{false};
  std::atomic<bool> readingResumed{false};
  std::string lastError;

  // Guards the connection descriptor for sends and closes (changed only by the server thread).
  mutable std::mutex connectionLock;
  platform::FileDescriptor connection;
  int connections = 0;
  std::string lineBuffer;     // server thread only
  int linesOnConnection = 0;  // server thread only
  bool deaf = false;          // server thread only: the connection is no longer read

  // Guards protocol state and what was received; also waited on by delays and line waiters.
  mutable std::mutex stateLock;
  mutable std::condition_variable stateChanged;
  UnitProtocol protocol;
  std::vector<std::string> lines;
  std::string bytes;
};

}  // namespace tiosim
