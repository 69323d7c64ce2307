/*
 * Serves one console over SACConnection, whose callbacks bring in connections, words and errors.
 * Words pass through stream, which hands its results to host; log lines go to host as well.
 * cs_Client guards client and served, and cs_Allow guards the allow list. Calls to host are made
 * with neither lock held, so a slow host does not keep other threads from them.
 */
#include "console/SACServer.h"

#include "console/PeerLines.h"

TSacServer::TSacServer(TConsoleHost& host) : host(host) {
  // The handlers capture this, so the object must stay at its address for as long as SACConnection
  // may call them.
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
  SACConnection.ReplacesServed = [this](const std::string& peer, const std::string& served) {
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
  // The port number changes only between Deactivate and Activate.
  StopListening();
  SACConnection.SetDefaultPort(port);
  SACConnection.Activate();
}

void TSacServer::StopListening() {
  SACConnection.Deactivate();
}

bool TSacServer::HasClient() {
  // The answer is a snapshot: client may change as soon as the lock is released.
  std::lock_guard<std::mutex> lock(cs_Client);
  return client != nullptr;
}

void TSacServer::DropClient() {
  // Held across both calls, so that SACConnectionDisconnect on another thread cannot clear client
  // in between. The mutex is not recursive, so neither call may run that handler on this thread.
  // client itself is cleared there, not here.
  std::lock_guard<std::mutex> lock(cs_Client);
  if (!client) return;
  client->Disconnect();
  client->CloseSocket();
}

void TSacServer::SetConsoleAllow(const std::string& allowList) {
  // Collected under the lock and logged after it. A console already being served is not checked
  // against the new list here.
  std::vector<std::string> ignored;
  {
    std::lock_guard<std::mutex> lock(cs_Allow);
    ignored = allow.Set(allowList);
  }
  for (const auto& entry : ignored) host.LogFromConsole("ConsoleAllow entry ignored: " + entry);
}

std::vector<std::string> TSacServer::Admitted() {
  std::lock_guard<std::mutex> lock(cs_Allow);
  return allow.Admitted();
}

void TSacServer::SACConnectionConnect(platform::TcpConnection& connection) {
  // Without this, a record seen from the console before would keep RecordSent from being called
  // for the new one.
  recordWatch = {};
  {
    std::lock_guard<std::mutex> lock(cs_Client);
    client = &connection;
    // SACConnectionReplaces passes a time from the same steady clock, so the two can be compared.
    served = TServedConsole{std::chrono::steady_clock::now()};
  }
  host.LogPeerFromConsole(peerlines::Connected(connection.PeerIP()));
}

// One reading pass: every word taken in is read before the decoder runs, but never more than
// the ring has room for, so that the decoder keeps up and the ring does not fill.
void TSacServer::SACConnectionExecute(platform::TcpConnection& connection) {
  if (!connection.Connected()) return;
  // MakeRoom is asked once and the count runs down from there: with room for 10 words and 25
  // waiting, 10 are read and 15 stay for a later pass.
  for (int room = stream.MakeRoom(); room > 0 && !connection.InputBufferIsEmpty(); --room) {
    const std::uint32_t word = connection.ReadUInt32();
    // After the first record, the short circuit spares the later words both Take and the lock in
    // RecordSent.
    if (!recordWatch.Seen() && recordWatch.Take(word)) RecordSent();
    stream.TakeWord(word);
  }
  stream.EndOfPass(host);
}

void TSacServer::RecordSent() {
  std::lock_guard<std::mutex> lock(cs_Client);
  // Read by NewcomerFate through served when another peer asks for the place.
  if (served) served->sentRecord = true;
}

void TSacServer::SACConnectionDisconnect(platform::TcpConnection& connection) {
  // Comes before the log lines because it yields their counts, and the last records reach host
  // before the line that says the console has gone.
  const TSacStream::Leftover leftover = stream.EndOfConnection(host);
  if (leftover.heldChanges > 0)
    host.LogPeerFromConsole(peerlines::HeldDiscarded(connection.PeerIP(), leftover.heldChanges));
  if (leftover.undecodedWords > 0)
    host.LogPeerFromConsole(
        peerlines::WordsDiscarded(connection.PeerIP(), leftover.undecodedWords));
  host.LogPeerFromConsole(peerlines::Disconnected(connection.PeerIP()));
  connection.CloseSocket();
  std::lock_guard<std::mutex> lock(cs_Client);
  // A newer connection may already have registered itself; a late end of the old one must not
  // clear its client and served.
  if (client != &connection) return;
  client = nullptr;
  served.reset();
}

// A peer that connects again and again and hangs up inside a word brings the same text each time.
void TSacServer::SACConnectionException(platform::TcpConnection&, const std::string& message) {
  host.LogRepeatableFromConsole("Client error message: " + message);
}

void TSacServer::SACConnectionStatus(const std::string& text) {
  host.LogRepeatableFromConsole(text);
}

bool TSacServer::SACConnectionPeerCheck(const std::string& peerIp) {
  // Shared with SetConsoleAllow, so a check sees the old list or the new one, not one half
  // replaced.
  std::lock_guard<std::mutex> lock(cs_Allow);
  return allow.Allows(peerIp);
}

void TSacServer::SACConnectionPeerRefused(const std::string& peerIp) {
  host.LogPeerFromConsole(peerlines::Refused(peerIp));
}

bool TSacServer::SACConnectionReplaces(const std::string& peerIp, const std::string& servedPeerIp) {
  TNewcomer fate;
  {
    std::lock_guard<std::mutex> lock(cs_Client);
    // Decided under the lock, since RecordSent and the connect and disconnect handlers change
    // served; the outcome is logged once the lock is gone.
    fate = NewcomerFate(peerIp, servedPeerIp, served, std::chrono::steady_clock::now());
  }
  if (fate == TNewcomer::Displaces)
    host.LogRepeatableFromConsole("Client " + servedPeerIp + " gave way to " + peerIp +
                                  ": it has sent no record");
  // Every fate but Refused lets the newcomer in, though only Displaces is logged.
  return fate != TNewcomer::Refused;
}

void TSacServer::SACConnectionSurplusRefused(const std::string& peerIp) {
  host.LogPeerFromConsole(peerlines::RefusedWhileServed(peerIp));
}
