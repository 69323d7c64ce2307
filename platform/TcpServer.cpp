/*
 * Serves one peer at a time on a TCP port, over IPv4 and, where the host has it, IPv6. The
 * accepter thread waits on the listeners and stop_; Admit refuses a new connection, lets it
 * replace the served one or starts a thread on which Serve runs the callbacks. TcpConnection
 * buffers the input that those callbacks read. Deactivate signals stop_ and joins the accepter
 * before the serving thread, since the accepter could otherwise start another one. Exceptions from
 * callbacks are caught, so that none ends the process.
 */
#include "platform/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/SocketError.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

constexpr int kBacklog = 8;

std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return text;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  // A mapped address holds the IPv4 one in the last 4 of its 16 bytes, hence the offset 12. It is
  // written in the dotted form that an IPv4 peer gets, so PeerCheck sees one form.
  if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
    inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
    return text;
  }
  inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  return text;
}

// The peer sends and we never write, so only keep-alive can tell a peer that died without closing
// (power cut, cable): probes after 3 s of silence, given up after 3 unanswered ones.
constexpr int kKeepAliveIdleS = 3;
constexpr int kKeepAliveIntervalS = 1;
constexpr int kKeepAliveProbes = 3;
// Equals the 3 s of silence plus 3 probes 1 s apart, so both bounds give up a dead peer at about
// the same time.
constexpr unsigned kUserTimeoutMs = 6000;

void EnableKeepAlive(int fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

}  // namespace

TcpConnection::TcpConnection(FileDescriptor fd, std::string peerIp, const WakeUp& serverStop)
    : fd_(std::move(fd)), serverStop_(serverStop), peerIp_(std::move(peerIp)) {}

TcpConnection::~TcpConnection() {
  Release();
}

// Takes in what has arrived without waiting, which is how a close is noticed. Stays true after the
// end while unread bytes remain.
bool TcpConnection::Connected() {
  TakeIn();
  return open_ || !InputBufferIsEmpty();
}

// Blocks until 4 bytes are buffered. Bytes that came before the end can still be read after it;
// with fewer than 4 left it throws.
std::uint32_t TcpConnection::ReadUInt32() {
  while (end_ - begin_ < 4) {
    // Disconnect and Release record no reason, hence the plain text for an end that came from this
    // side.
    if (!open_) throw SocketError(endReason_.empty() ? "Connection closed" : endReason_);
    WaitReadable();
    TakeIn();
  }
  const std::uint8_t* bytes = &buffer_[begin_];
  begin_ += 4;
  // The least significant byte comes first, whatever the host's own order: 01 02 00 00 gives 1 + 2
  // * 256 = 513.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Keeps the descriptor open, since the serving thread may be waiting on it; the shutdown makes
// that wait return. Release closes it later, and fdLock_ keeps the two apart.
void TcpConnection::Disconnect() {
  std::lock_guard<std::mutex> lock(fdLock_);
  if (fd_) shutdown(fd_.get(), SHUT_RDWR);
  open_ = false;
}

void TcpConnection::CloseSocket() {
  Disconnect();
}

// May also return because the connection ended or the server stops, so a return is no promise of
// input.
void TcpConnection::WaitForInput() {
  if (!InputBufferIsEmpty() || !open_) return;
  WaitReadable();
}

void TcpConnection::Release() {
  std::lock_guard<std::mutex> lock(fdLock_);
  fd_.reset();
  open_ = false;
}

void TcpConnection::TakeIn() {
  if (!open_) return;
  // Unread bytes move to the front to make room: with begin_ 8 and end_ 10, the last 2 go to the
  // start and end_ becomes 2.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // With a full buffer recv would be asked for 0 bytes, and its result of 0 would look like a
  // close by the peer.
  if (end_ == buffer_.size()) return;
  const ssize_t n = recv(fd_.get(), buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
  if (n > 0) {
    end_ += static_cast<std::size_t>(n);
  } else if (n == 0) {
    End("Connection closed by the peer");
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    End(SystemErrorText("Read from " + peerIp_, errno));
  }
}

void TcpConnection::WaitReadable() {
  // A close or a socket error is left for the next TakeIn to find.
  if (serverStop_.WaitReadable(fd_.get(), kWaitWithoutLimit).end == WaitEnd::Woken)
    End("Connection closed by the server");
}

void TcpConnection::End(const std::string& reason) {
  if (endReason_.empty()) endReason_ = reason;
  open_ = false;
}

TcpServer::~TcpServer() {
  Deactivate();
}

void TcpServer::Activate() {
  if (Active()) return;
  // The text is older than the eventfd behind it; the log keeps it.
  if (stop_.OpenError() != 0)
    throw SocketError("Cannot create the server's wake pipe", stop_.OpenError());
  // Listening starts on the calling thread, so a port in use reaches the caller as an exception
  // before any thread runs. The IPv4 listener may already be in the list when IPv6 fails, so the
  // list is cleared.
  try {
    OpenListeners();
  } catch (...) {
    listeners_.clear();
    throw;
  }
  accepter_ = std::thread([this] { AcceptLoop(); });
}

// Must not be called from a callback: those run on the threads joined here, and a thread cannot
// join itself.
void TcpServer::Deactivate() {
  if (!Active()) return;
  stop_.Signal();
  accepter_.join();  // from here on nothing else touches the connection or its thread
  if (connection_) connection_->Disconnect();
  if (server_.joinable()) server_.join();
  connection_.reset();
  listeners_.clear();
  stop_.Drain();  // every thread that waited for it has ended
}

void TcpServer::OpenListeners() {
  const std::string what = "Cannot listen on port " + std::to_string(defaultPort_);
  if (defaultPort_ < 1 || defaultPort_ > 65535) throw SocketError(what, EINVAL);
  const auto port = htons(static_cast<std::uint16_t>(defaultPort_));
  const int yes = 1;

  FileDescriptor v4(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!v4) throw SocketError(what, errno);
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  setsockopt(v4.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in any4{};
  any4.sin_family = AF_INET;
  any4.sin_addr.s_addr = htonl(INADDR_ANY);
  any4.sin_port = port;
  if (bind(v4.get(), reinterpret_cast<sockaddr*>(&any4), sizeof any4) != 0 ||
      listen(v4.get(), kBacklog) != 0)
    throw SocketError(what, errno);
  listeners_.push_back(std::move(v4));

  FileDescriptor v6(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!v6) return;  // no IPv6 on this host
  setsockopt(v6.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Without this the IPv6 socket would claim the port for IPv4 too and clash with the listener
  // above.
  setsockopt(v6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  any6.sin6_port = port;
  if (bind(v6.get(), reinterpret_cast<sockaddr*>(&any6), sizeof any6) != 0 ||
      listen(v6.get(), kBacklog) != 0) {
    const int error = errno;
    // A port that is taken or forbidden fails the activation, even though IPv4 already listens.
    if (error == EADDRINUSE || error == EACCES) throw SocketError(what, error);
    return;  // IPv6 present but unusable here: IPv4 alone
  }
  listeners_.push_back(std::move(v6));
}

void TcpServer::AcceptLoop() {
  std::vector<int> fds;
  for (const FileDescriptor& listener : listeners_) fds.push_back(listener.get());
  const WakeUp* const stop[] = {&stop_};
  for (;;) {
    const WaitResult waited = WaitFor(fds, Readiness::Readable, stop, kWaitWithoutLimit);
    if (waited.end == WaitEnd::Woken) return;
    // Bit i of readyFds stands for fds[i]: a value of 2 means that the second listener alone has a
    // peer waiting.
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (waited.readyFds & std::uint32_t{1} << i) AcceptFrom(fds[i]);
  }
}

void TcpServer::AcceptFrom(int listenFd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  FileDescriptor fd(accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
  if (fd) {
    Admit(std::move(fd), AddressText(peer));
    return;
  }
  const int error = errno;
  // A signal came or the peer has already gone: nothing to report, so back to the wait.
  if (error == EINTR || error == EAGAIN || error == ECONNABORTED) return;
  Status(SystemErrorText("Accept on port " + std::to_string(defaultPort_), error));
  // Out of descriptors or the like: give the system a moment instead of spinning, but stay
  // stoppable.
  const WakeUp* const stop[] = {&stop_};
  WaitFor({}, Readiness::Readable, stop, 100);
}

// Runs on the accepter thread, which alone changes connection_ and server_ until Deactivate has
// joined it. The join below waits for the old connection's callbacks, so one that does not return
// also holds up accepting.
void TcpServer::Admit(FileDescriptor fd, const std::string& peerIp) {
  if (!Allowed(peerIp)) {
    fd.reset();
    Report(OnPeerRefused, peerIp);
    return;
  }
  if (serving_ && !MakeWayFor(peerIp)) {
    fd.reset();
    Report(OnSurplusRefused, peerIp);
    return;
  }
  // The previous connection has ended or is ending; a console that reconnects at once must not be
  // taken for a surplus one, so wait for that connection's last events instead.
  if (server_.joinable()) server_.join();
  EnableKeepAlive(fd.get());
  try {
    connection_ = std::make_shared<TcpConnection>(std::move(fd), peerIp, stop_);
  } catch (const std::exception& e) {
    Status(e.what());
    return;
  }
  // Set before the thread starts: set afterwards, it could overwrite the false of a Serve that has
  // already finished, and the next peer would be taken for a surplus one.
  serving_ = true;
  try {
    server_ = std::thread([this, connection = connection_] { Serve(*connection); });
  } catch (const std::exception& e) {
    serving_ = false;
    connection_.reset();
    Status(e.what());
  }
}

// Without a check any peer may connect; a check that throws refuses the peer.
bool TcpServer::Allowed(const std::string& peerIp) {
  try {
    return !PeerCheck || PeerCheck(peerIp);
  } catch (...) {
    return false;
  }
}

// Without ReplacesServed, or when it throws, the served peer keeps its place. Disconnect only
// starts the end of the old connection; Admit waits for the rest.
bool TcpServer::MakeWayFor(const std::string& peerIp) {
  bool replaces = false;
  try {
    replaces = ReplacesServed && ReplacesServed(peerIp, connection_->PeerIP());
  } catch (...) {
    replaces = false;
  }
  if (replaces) connection_->Disconnect();
  return replaces;
}

void TcpServer::Report(const std::function<void(const std::string&)>& event,
                       const std::string& peerIp) {
  try {
    if (event) event(peerIp);
  } catch (...) {
  }
}

// The first error is the one reported: one from OnDisconnect counts only when the loop left none.
// A read that throws because the peer closed also leaves the loop this way and reaches
// OnException.
void TcpServer::Serve(TcpConnection& connection) {
  std::string error;
  try {
    if (OnConnect) OnConnect(connection);
    while (!connection.Ended()) {
      // OnExecute has to read what came in, since buffered bytes make the next wait return at
      // once.
      connection.WaitForInput();
      if (OnExecute) OnExecute(connection);
    }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown error";
  }
  // Cleared before OnDisconnect, so that a peer that reconnects meanwhile is not refused; Admit
  // still joins this thread first.
  serving_ = false;
  try {
    if (OnDisconnect) OnDisconnect(connection);
  } catch (const std::exception& e) {
    if (error.empty()) error = e.what();
  } catch (...) {
    if (error.empty()) error = "Unknown error";
  }
  if (!error.empty()) {
    try {
      if (OnException) OnException(connection, error);
    } catch (...) {
    }
  }
  // Comes last, as the handlers above still get the connection. The socket closes here even while
  // connection_ keeps the object.
  connection.Release();
}

void TcpServer::Status(const std::string& text) {
  try {
    if (OnStatus) OnStatus(text);
  } catch (...) {
  }
}

}  // namespace platform
