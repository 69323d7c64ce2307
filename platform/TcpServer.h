#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/WakeUp.h"

namespace platform {

// One accepted connection. Reading belongs to the connection's own thread; Disconnect,
// CloseSocket and PeerIP may be called from any thread.
class TcpConnection {
 public:
  // `serverStop` ends every wait of the connection once signalled; it outlives the connection.
  TcpConnection(FileDescriptor fd, std::string peerIp, const WakeUp& serverStop);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Takes in the bytes that have arrived, without waiting; true while the connection is open or
  // taken-in bytes are unread.
  bool Connected();
  bool InputBufferIsEmpty() const { return begin_ == end_; }
  // The next 4 bytes, least significant first. Waits without limit; throws SocketError when the
  // connection ends first.
  std::uint32_t ReadUInt32();
  void Disconnect();
  // Ends the connection; the descriptor itself is released by the connection's thread, so that a
  // call from another thread can never hit a reused descriptor.
  void CloseSocket();
  const std::string& PeerIP() const { return peerIp_; }

  // For the server's loop: blocks until bytes arrive, the connection ends or the server stops.
  void WaitForInput();
  bool Ended() const { return !open_ && InputBufferIsEmpty(); }
  void Release();

 private:
  void TakeIn();
  void WaitReadable();
  void End(const std::string& reason);

  std::mutex fdLock_;  // guards fd_ against release while another thread shuts it down
  FileDescriptor fd_;
  const WakeUp& serverStop_;
  const std::string peerIp_;
  std::atomic<bool> open_{true};
  std::string endReason_;  // connection thread only
  std::array<std::uint8_t, 65536> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A TCP server on every IPv4 address and, where the host has IPv6, every IPv6 address of its
// port. One accept thread; at most one connection at a time, served by a thread of its own, with
// TCP keep-alive so that a peer that vanished without closing is noticed within seconds. A peer
// that arrives while a connection is served either takes its place or is closed at once, as
// ReplacesServed decides. Events run on the connection's thread (OnStatus, PeerCheck,
// OnPeerRefused, ReplacesServed and OnSurplusRefused on the accept thread); set them before
// Activate.
class TcpServer {
 public:
  using ConnectionEvent = std::function<void(TcpConnection&)>;

  TcpServer() = default;
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  ConnectionEvent OnConnect;
  ConnectionEvent OnExecute;  // repeated while the connection is open
  ConnectionEvent OnDisconnect;
  std::function<void(TcpConnection&, const std::string& message)> OnException;
  std::function<void(const std::string& text)> OnStatus;
  // Asked before OnConnect; a refused peer is closed at once and reported to OnPeerRefused.
  std::function<bool(const std::string& peerIp)> PeerCheck;
  std::function<void(const std::string& peerIp)> OnPeerRefused;
  // Asked for an admitted peer that arrives while a connection is served: true ends the served
  // connection and serves the new one once the old one's events have run; false (or unset) closes
  // the new one at once and reports it to OnSurplusRefused.
  std::function<bool(const std::string& peerIp, const std::string& servedPeerIp)> ReplacesServed;
  std::function<void(const std::string& peerIp)> OnSurplusRefused;

  void SetDefaultPort(int port) { defaultPort_ = port; }
  // Throws SocketError with the system's text when the port cannot be opened; the server then
  // stays inactive.
  void Activate();
  // Closes the connection and returns once its thread has ended. Not from a connection event.
  void Deactivate();
  bool Active() const { return accepter_.joinable(); }

 private:
  void OpenListeners();
  void AcceptLoop();
  void AcceptFrom(int listenFd);
  void Admit(FileDescriptor fd, const std::string& peerIp);
  bool Allowed(const std::string& peerIp);
  // Makes way for a peer that arrives while a connection is served; false when it must go.
  bool MakeWayFor(const std::string& peerIp);
  void Report(const std::function<void(const std::string&)>& event, const std::string& peerIp);
  void Serve(TcpConnection& connection);
  void Status(const std::string& text);

  int defaultPort_ = 0;
  std::vector<FileDescriptor> listeners_;
  // Signalled by Deactivate and left so until every thread has seen it.
  WakeUp stop_;
  std::thread accepter_;
  // Touched by the accept thread only, and by Deactivate once that thread has ended.
  std::shared_ptr<TcpConnection> connection_;
  std::thread server_;
  std::atomic<bool> serving_{false};
};

}  // namespace platform
