/*
 * Runs the TCP side of the console link: the listener's callbacks carry a peer from the address
 * check through connecting and repeated reading passes to the disconnect. Each pass moves words
 * from the socket into the stream, whose decoded records reach the host through the adapter. The
 * stream and the record watch belong to the connection's thread and take no lock, so ResetStream
 * has to come before the listener is activated. The connection pointer and its served state are
 * shared under consoleLock, the admitted ranges under allowLock.
 */
#include "console/ThreadedConsoleServer.h"

#include "console/PeerLines.h"

ThreadedConsoleServer::ThreadedConsoleServer(ConsoleHost& host) : host(host) {
  listener.OnConnect = [this](platform::TcpConnection& c) { ConsoleConnected(c); };
  listener.OnExecute = [this](platform::TcpConnection& c) { ReadPass(c); };
  listener.OnDisconnect = [this](platform::TcpConnection& c) { ConsoleDisconnected(c); };
  listener.OnException = [this](platform::TcpConnection& c, const std::string& message) {
    ConsoleFailed(c, message);
  };
  listener.OnStatus = [this](const std::string& text) { ListenerStatus(text); };
  listener.PeerCheck = [this](const std::string& peer) { return Admits(peer); };
  listener.OnPeerRefused = [this](const std::string& peer) { PeerRefused(peer); };
  listener.ReplacesServed = [this](const std::string& peer, const std::string& served) {
    return Replaces(peer, served);
  };
  listener.OnSurplusRefused = [this](const std::string& peer) { SurplusRefused(peer); };
}

// A channel the host doesn't know is dropped without a log line. SendGain is handed only the
// channel, so the value has to be stored first.
void ThreadedConsoleServer::HostAdapter::GainRecord(int n, std::uint8_t value) {
  if (!host.IsValidChannel(n)) return;
  host.StoreGain(n, value);
  host.UpdateValueDisplay();
  host.SendGain(n);
}

void ThreadedConsoleServer::HostAdapter::PhantomRecord(int n, bool on) {
  if (!host.IsValidChannel(n)) return;
  host.StorePhantom(n, on);
  host.UpdateValueDisplay();
  host.SendPhantom(n);
}

// A pad change goes out through SendGain; there is no separate send for it.
void ThreadedConsoleServer::HostAdapter::PadRecord(int n, bool on) {
  if (!host.IsValidChannel(n)) return;
  host.StorePad(n, on);
  host.UpdateValueDisplay();
  host.SendGain(n);
}

void ThreadedConsoleServer::ResetStream() {
  stream.Reset();
}

void ThreadedConsoleServer::Rebind(int port) {
  StopListening();
  listener.SetDefaultPort(port);
  listener.Activate();
}

void ThreadedConsoleServer::StopListening() {
  listener.Deactivate();
}

bool ThreadedConsoleServer::HasConsole() {
  std::lock_guard<std::mutex> lock(consoleLock);
  return console != nullptr;
}

// The lock is held across both calls so that ConsoleDisconnected can't clear the pointer in
// between. The pointer is left set here, so HasConsole stays true until ConsoleDisconnected has
// run.
void ThreadedConsoleServer::DropConsole() {
  std::lock_guard<std::mutex> lock(consoleLock);
  if (!console) return;
  console->Disconnect();
  console->CloseSocket();
}

void ThreadedConsoleServer::SetConsoleAllow(const std::string& allowList) {
  std::vector<std::string> ignored;
  {
    std::lock_guard<std::mutex> lock(allowLock);
    ignored = allow.Set(allowList);
  }
  // Logged after allowLock is released, so that Admits doesn't wait for the log.
  for (const auto& entry : ignored) host.LogFromConsole("ConsoleAllow entry ignored: " + entry);
}

std::vector<std::string> ThreadedConsoleServer::Admitted() {
  std::lock_guard<std::mutex> lock(allowLock);
  return allow.Admitted();
}

void ThreadedConsoleServer::ConsoleConnected(platform::TcpConnection& connection) {
  // A record seen on the previous connection would keep RecordSent from being called, and this
  // console would count as silent.
  recordWatch = {};
  {
    std::lock_guard<std::mutex> lock(consoleLock);
    console = &connection;
    served = ServedConsole{std::chrono::steady_clock::now()};
  }
  host.LogPeerFromConsole(peerlines::Connected(connection.PeerIP()));
}

// One reading pass: every word taken in is read before the decoder runs, but never more than
// the ring has room for, so that the decoder keeps up and the ring does not fill.
void ThreadedConsoleServer::ReadPass(platform::TcpConnection& connection) {
  if (!connection.Connected()) return;
  // Words beyond the room stay in the connection for the next pass: with room for 2 and 5 waiting,
  // 2 are read, the decoder runs, and 3 remain.
  for (int room = stream.MakeRoom(); room > 0 && !connection.InputBufferIsEmpty(); --room) {
    const std::uint32_t word = connection.ReadUInt32();
    // Seen is asked first, so consoleLock is taken for this once per connection: for a record
    // start, 8, 5, 200 that happens at the 200.
    if (!recordWatch.Seen() && recordWatch.Take(word)) RecordSent();
    stream.TakeWord(word);
  }
  stream.EndOfPass(adapter, adapter);
}

void ThreadedConsoleServer::RecordSent() {
  std::lock_guard<std::mutex> lock(consoleLock);
  if (served) served->sentRecord = true;
}

void ThreadedConsoleServer::ConsoleDisconnected(platform::TcpConnection& connection) {
  const ConsoleStream::Leftover leftover = stream.EndOfConnection(adapter, adapter);
  if (leftover.heldChanges > 0)
    host.LogPeerFromConsole(peerlines::HeldDiscarded(connection.PeerIP(), leftover.heldChanges));
  if (leftover.undecodedWords > 0)
    host.LogPeerFromConsole(
        peerlines::WordsDiscarded(connection.PeerIP(), leftover.undecodedWords));
  host.LogPeerFromConsole(peerlines::Disconnected(connection.PeerIP()));
  connection.CloseSocket();
  std::lock_guard<std::mutex> lock(consoleLock);
  // If another connection has registered itself meanwhile, its pointer and served state must
  // survive.
  if (console != &connection) return;
  console = nullptr;
  served.reset();
}

// A peer that connects again and again and hangs up inside a word brings the same text each time.
void ThreadedConsoleServer::ConsoleFailed(platform::TcpConnection&, const std::string& message) {
  host.LogRepeatableFromConsole("Client error message: " + message);
}

void ThreadedConsoleServer::ListenerStatus(const std::string& text) {
  host.LogRepeatableFromConsole(text);
}

// A changed list counts from the next check on; SetConsoleAllow doesn't touch a console already
// connected.
bool ThreadedConsoleServer::Admits(const std::string& peerIp) {
  std::lock_guard<std::mutex> lock(allowLock);
  return allow.Allows(peerIp);
}

void ThreadedConsoleServer::PeerRefused(const std::string& peerIp) {
  host.LogPeerFromConsole(peerlines::Refused(peerIp));
}

// True for both Replaces and Displaces. With a silent console served since second 10, another
// address is refused at 12.9 and displaces it at 13.0; the served address itself gets in at once.
bool ThreadedConsoleServer::Replaces(const std::string& peerIp, const std::string& servedPeerIp) {
  Newcomer fate;
  {
    std::lock_guard<std::mutex> lock(consoleLock);
    fate = NewcomerFate(peerIp, servedPeerIp, served, std::chrono::steady_clock::now());
  }
  if (fate == Newcomer::Displaces)
    host.LogRepeatableFromConsole("Client " + servedPeerIp + " gave way to " + peerIp +
                                  ": it has sent no record");
  return fate != Newcomer::Refused;
}

void ThreadedConsoleServer::SurplusRefused(const std::string& peerIp) {
  host.LogPeerFromConsole(peerlines::RefusedWhileServed(peerIp));
}
