#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleAllow.h"
#include "console/ConsoleHost.h"
#include "console/ConsoleReceiver.h"
#include "console/ConsoleStream.h"
#include "console/ServedConsole.h"
#include "platform/TcpServer.h"

// The console server SAC connects to: at most one console at a time, whose value stream is
// decoded into the channel bank.
class ThreadedConsoleServer {
 public:
  explicit ThreadedConsoleServer(ConsoleHost& host);
  ThreadedConsoleServer(const ThreadedConsoleServer&) = delete;
  ThreadedConsoleServer& operator=(const ThreadedConsoleServer&) = delete;

  // Empties the ring and clears skipCount and decoderHeld; before the first activation.
  void ResetStream();
  // Stops the server (dropping a console), clears the bindings, sets the port and listens again on
  // every local address. Throws platform::SocketError with the system's text when it cannot
  // listen; the server then stays inactive.
  void Rebind(int port);
  // Stops listening and returns once the console connection's thread has ended.
  void StopListening();
  // Under consoleLock: whether a console is connected.
  bool HasConsole();
  // Under consoleLock: disconnects the console and closes its socket, if one is connected.
  void DropConsole();
  // The peers the console port accepts, as addresses and ranges separated by blanks; empty means
  // loopback and the subnets of the host's own interfaces.
  void SetConsoleAllow(const std::string& allowList);
  // The ranges the console port admits now.
  std::vector<std::string> Admitted();

 private:
  void ConsoleConnected(platform::TcpConnection& connection);
  void ReadPass(platform::TcpConnection& connection);
  void ConsoleDisconnected(platform::TcpConnection& connection);
  void ConsoleFailed(platform::TcpConnection& connection, const std::string& message);
  void ListenerStatus(const std::string& text);
  bool Admits(const std::string& peerIp);
  void PeerRefused(const std::string& peerIp);
  bool Replaces(const std::string& peerIp, const std::string& servedPeerIp);
  void RecordSent();
  void SurplusRefused(const std::string& peerIp);

  // The host as the stream's receiver and log, while the bridge still is a ConsoleHost.
  class HostAdapter : public ConsoleReceiver, public ConsoleLog {
   public:
    explicit HostAdapter(ConsoleHost& host) : host(host) {}
    void GainRecord(int n, std::uint8_t value) override;
    void PhantomRecord(int n, bool on) override;
    void PadRecord(int n, bool on) override;
    void EndOfPass() override {}
    void Line(const std::string& line) override { host.LogFromConsole(line); }
    void RepeatableLine(const std::string& line) override { host.LogRepeatableFromConsole(line); }
    void LineAboutPeer(const PeerLine& line) override { host.LogPeerFromConsole(line); }
    void ValuesChanged() override { host.UpdateValueDisplay(); }

   private:
    ConsoleHost& host;
  };

  ConsoleHost& host;
  HostAdapter adapter{host};
  // Touched only by the one console connection's thread (and before the server listens).
  ConsoleStream stream;
  RecordWatch recordWatch;
  std::mutex consoleLock;  // guards client and served
  platform::TcpConnection* console = nullptr;
  std::optional<ServedConsole> served;
  std::mutex allowLock;  // guards allow between the window's thread and the accept thread
  ConsoleAllow allow;
  platform::TcpServer listener;  // last: stopped first, while the rest still exists
};
