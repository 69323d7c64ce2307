#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleAllow.h"
#include "console/ConsoleHost.h"
#include "console/SacStream.h"
#include "console/ServedConsole.h"
#include "platform/TcpServer.h"

// The console server SAC connects to: at most one console at a time, whose value stream is
// decoded into the channel bank.
class TSacServer {
 public:
  explicit TSacServer(TConsoleHost& host);
  TSacServer(const TSacServer&) = delete;
  TSacServer& operator=(const TSacServer&) = delete;

  // Empties the ring and clears skipCount and noAction; before the first activation.
  void ResetStream();
  // Stops the server (dropping a console), clears the bindings, sets the port and listens again on
  // every local address. Throws platform::SocketError with the system's text when it cannot
  // listen; the server then stays inactive.
  void Rebind(int port);
  // Stops listening and returns once the console connection's thread has ended.
  void StopListening();
  // Under cs_Client: whether a console is connected.
  bool HasClient();
  // Under cs_Client: disconnects the console and closes its socket, if one is connected.
  void DropClient();
  // The peers the console port accepts, as addresses and ranges separated by blanks; empty means
  // loopback and the subnets of the host's own interfaces.
  void SetConsoleAllow(const std::string& allowList);
  // The ranges the console port admits now.
  std::vector<std::string> Admitted();

 private:
  void SACConnectionConnect(platform::TcpConnection& connection);
  void SACConnectionExecute(platform::TcpConnection& connection);
  void SACConnectionDisconnect(platform::TcpConnection& connection);
  void SACConnectionException(platform::TcpConnection& connection, const std::string& message);
  void SACConnectionStatus(const std::string& text);
  bool SACConnectionPeerCheck(const std::string& peerIp);
  void SACConnectionPeerRefused(const std::string& peerIp);
  bool SACConnectionReplaces(const std::string& peerIp, const std::string& servedPeerIp);
  void RecordSent();
  void SACConnectionSurplusRefused(const std::string& peerIp);

  TConsoleHost& host;
  // Touched only by the one console connection's thread (and before the server listens).
  TSacStream stream;
  TRecordWatch recordWatch;
  std::mutex cs_Client;  // guards client and served
  platform::TcpConnection* client = nullptr;
  std::optional<TServedConsole> served;
  std::mutex cs_Allow;  // guards allow between the window's thread and the accept thread
  TConsoleAllow allow;
  platform::TcpServer SACConnection;  // last: stopped first, while the rest still exists
};
