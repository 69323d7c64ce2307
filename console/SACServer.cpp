#include "console/SACServer.h"

TSacServer::TSacServer(TConsoleHost& host) : host(host) {
  SACConnection.OnConnect = [this](platform::TcpConnection& c) { SACConnectionConnect(c); };
  SACConnection.OnExecute = [this](platform::TcpConnection& c) { SACConnectionExecute(c); };
  SACConnection.OnDisconnect = [this](platform::TcpConnection& c) { SACConnectionDisconnect(c); };
  SACConnection.OnException = [this](platform::TcpConnection& c, const std::string& message) {
    SACConnectionException(c, message);
  };
  SACConnection.OnStatus = [this](const std::string& text) { SACConnectionStatus(text); };
  SACConnection.PeerCheck = [this](const std::string& peer) {
    return SACConnectionPeerCheck(peer);
  };
  SACConnection.OnPeerRefused = [this](const std::string& peer) { SACConnectionPeerRefused(peer); };
  SACConnection.ReplacesServed = [](const std::string& peer, const std::string& served) {
    return SACConnectionReplaces(peer, served);
  };
  SACConnection.OnSurplusRefused = [this](const std::string& peer) {
    SACConnectionSurplusRefused(peer);
  };
}

void TSacServer::ResetStream() {
  stream.Reset();
}

void TSacServer::Rebind(int port) {
  StopListening();
  SACConnection.SetDefaultPort(port);
  SACConnection.Activate();
}

void TSacServer::StopListening() {
  SACConnection.Deactivate();
}

bool TSacServer::HasClient() {
  std::lock_guard<std::mutex> lock(cs_Client);
  return client != nullptr;
}

void TSacServer::DropClient() {
  std::lock_guard<std::mutex> lock(cs_Client);
  if (!client) return;
  client->Disconnect();
  client->CloseSocket();
}

void TSacServer::SetConsoleAllow(const std::string& allowList) {
  std::vector<std::string> ignored;
  {
    std::lock_guard<std::mutex> lock(cs_Allow);
    ignored = allow.Set(allowList);
  }
  for (const auto& entry : ignored) host.LogFromConsole("ConsoleAllow entry ignored: " + entry);
}

void TSacServer::SACConnectionConnect(platform::TcpConnection& connection) {
  host.LogFromConsole("Client: " + connection.PeerIP() + " connected");
  std::lock_guard<std::mutex> lock(cs_Client);
  client = &connection;
}

// One reading pass: every word taken in is read before the decoder runs, but never more than
// the ring has room for, so that the decoder keeps up and the ring does not fill.
void TSacServer::SACConnectionExecute(platform::TcpConnection& connection) {
  if (!connection.Connected()) return;
  for (int room = stream.MakeRoom(); room > 0 && !connection.InputBufferIsEmpty(); --room)
    stream.TakeWord(connection.ReadUInt32());
  stream.EndOfPass(host);
}

void TSacServer::SACConnectionDisconnect(platform::TcpConnection& connection) {
  const TSacStream::Leftover leftover = stream.EndOfConnection(host);
  if (const int held = leftover.heldChanges; held > 0)
    host.LogFromConsole(std::to_string(held) +
                        " held changes discarded: the console left during a hold");
  if (const int discarded = leftover.undecodedWords; discarded > 0)
    host.LogFromConsole(
        "Client " + connection.PeerIP() + ": " + std::to_string(discarded) +
        (discarded == 1 ? " undecoded word discarded" : " undecoded words discarded"));
  host.LogFromConsole("Client " + connection.PeerIP() + " disconnected");
  connection.CloseSocket();
  std::lock_guard<std::mutex> lock(cs_Client);
  if (client == &connection) client = nullptr;
}

void TSacServer::SACConnectionException(platform::TcpConnection&, const std::string& message) {
  host.LogFromConsole("Client error message: " + message);
}

void TSacServer::SACConnectionStatus(const std::string& text) {
  host.LogRepeatableFromConsole(text);
}

bool TSacServer::SACConnectionPeerCheck(const std::string& peerIp) {
  std::lock_guard<std::mutex> lock(cs_Allow);
  return allow.Allows(peerIp);
}

void TSacServer::SACConnectionPeerRefused(const std::string& peerIp) {
  host.LogRepeatableFromConsole("Client " + peerIp + " refused");
}

// The console's own address again means the console restarted while its old connection still
// looked open (it died without closing): the new connection is the live one.
bool TSacServer::SACConnectionReplaces(const std::string& peerIp, const std::string& servedPeerIp) {
  return peerIp == servedPeerIp;
}

void TSacServer::SACConnectionSurplusRefused(const std::string& peerIp) {
  host.LogRepeatableFromConsole("Client " + peerIp + " refused: a console is already connected");
}
