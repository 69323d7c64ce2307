#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/WakeUp.h"

namespace platform {

enum class ReadStatus {
  Line,         // a complete line was read
  TimedOut,     // no complete line within the time-out; partial data stays buffered
  Woken,        // WakeReader was called
  Closed,       // the peer closed the connection, or Abort ended it for good
  Error,        // a socket error, or not connected
  LineTooLong,  // more than the line limit without a line feed
};

// Why a connection failed: the first failure seen on it, by whichever thread saw it.
struct LinkFailure {
  enum class Kind { None, Closed, LineTooLong, ReadError, SendError, SendTimedOut };
  Kind kind = Kind::None;
  int error = 0;  // the system's error code of a ReadError or SendError; 0 when there is none
};

// A line-oriented TCP client on IPv4. One thread may read while other threads write; Connect and
// Disconnect must not run while a ReadLn is in progress. Abort may come from any thread.
class TcpClient {
 public:
  static constexpr int kDefaultPort = 49280;
  static constexpr int kDefaultConnectTimeoutMs = 2000;
  static constexpr int kSendTimeoutMs = 1000;
  static constexpr std::size_t kMaxLineLength = 16384;
  static constexpr int kWaitWithoutLimit = platform::kWaitWithoutLimit;

  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void SetHost(const std::string& host);
  void SetPort(int port);
  // Bound only when longer than 5 characters; otherwise the system chooses. Empty is how units
  // that discovery found connect; a text of 6 or more that is no address fails the connect with
  // "Invalid local address", never connects from an address nobody chose.
  void SetBoundIp(const std::string& boundIp);
  void SetConnectTimeout(int ms);
  // Runs inside Connect, after the connection is up and before Connect returns.
  void SetOnConnected(std::function<void()> handler);

  // Closes any previous connection first. False when the connection could not be made.
  bool Connect();
  // Open and not seen to fail.
  bool Connected() const;
  void Disconnect();
  std::string LastError() const;
  // The system's error code behind LastError; 0 when there is none.
  int LastErrorCode() const;
  // Why the current connection failed; Kind::None while it has not.
  LinkFailure Failure() const;

  // Hands the whole line to the socket; false when the link is down or the send did not complete
  // within kSendTimeoutMs (the link then counts as failed).
  bool WriteLine(std::string_view bytes);
  // Hands the socket what it takes now, without waiting: the count of bytes taken (0 when it
  // takes none), or -1 when the link is down (it then counts as failed).
  long TryWrite(std::string_view bytes);

  // One line up to LF, with a CR before the LF dropped.
  // A negative time-out waits without limit.
  ReadStatus ReadLn(std::string& line, int timeoutMs);
  // Makes a ReadLn that waits now, or the next one, return Woken at once.
  void WakeReader();

  // Counts the link as failed, as a failed read or write does, for a reader that cannot go on.
  void FailLink();
  // For good: a connect, read or write in progress ends at once, no connect succeeds after, and
  // every read reads as closed.
  void Abort();

 private:
  void CloseSocket();
  bool OpenAndConnect(int fd);
  void ConfigureSocket(int fd);
  void SetError(const std::string& what, int error);
  // Caller holds writeLock.
  void SetErrorLocked(const std::string& what, int error);
  void MarkFailed(LinkFailure::Kind kind, int error = 0);

  // Configuration, set before Connect on the connecting thread.
  std::string host;
  int port = kDefaultPort;
  std::string boundIp;
  int connectTimeoutMs = kDefaultConnectTimeoutMs;
  std::function<void()> onConnected;

  // Guards the socket's send side, the descriptor's replacement and lastError.
  mutable std::mutex writeLock;
  // Guards the closing of the descriptor against Abort's shutdown of it, which cannot wait for
  // writeLock while a send is blocked.
  std::mutex closeLock;
  std::atomic<int> fd{-1};
  std::atomic<bool> linkFailed{false};
  std::atomic<bool> aborted{false};
  std::string lastError;
  int lastErrorCode = 0;
  // Guards failure, which the reader and the writers may both set.
  mutable std::mutex failureLock;
  LinkFailure failure;

  WakeUp wake;
  WakeUp abortWake;        // signalled once by Abort, never drained
  std::string readBuffer;  // reader thread only
};

}  // namespace platform
