/*
 * Keeps one IPv4 connection and passes lines over it: Connect opens the socket and waits for it
 * together with abortWake, WriteLine and TryWrite send under writeLock, and ReadLn collects bytes
 * in readBuffer up to a line feed. A failure of the link goes to MarkFailed, which sets linkFailed
 * but leaves the descriptor open until Disconnect or the next Connect. Where locks nest, the order
 * is writeLock, closeLock, failureLock. Abort takes closeLock without writeLock, so that it can
 * shut the socket down while a send is blocked.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/FileDescriptor.h"
#include "platform/SocketError.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A unit that vanishes without closing (cable pulled) fails the link within about 10 s:
// keep-alive probes start after 2 s idle, and unacknowledged data gives up after 8 s.
constexpr int kKeepAliveIdleS = 2;
constexpr int kKeepAliveIntervalS = 1;
constexpr int kKeepAliveProbes = 3;
// On Linux this also overrides the probe count for an idle peer: 2 s and 3 probes 1 s apart would
// give up after 5 s, but with this set the connection lasts about 8 s.
constexpr unsigned kUserTimeoutMs = 8000;

// Takes dotted decimal text only, so a host name counts as invalid. Port 0, as the local address
// gets, leaves the choice of port to the system.
bool ParseIpv4(const std::string& text, int port, sockaddr_in& address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

void SetIntOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

void SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// The system error that a connect wait ended without a connection stands for.
int ConnectWaitError(const WaitResult& waited) {
  switch (waited.end) {
    case WaitEnd::TimedOut:
      return ETIMEDOUT;
    case WaitEnd::Woken:  // the only wake-up a connect waits for is Abort's
      return ECANCELED;
    default:
      return waited.error;
  }
}

}  // namespace

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
  Disconnect();
}

void TcpClient::SetHost(const std::string& text) {
  host = text;
}
void TcpClient::SetPort(int value) {
  port = value;
}
void TcpClient::SetBoundIp(const std::string& text) {
  boundIp = text;
}
void TcpClient::SetConnectTimeout(int ms) {
  connectTimeoutMs = ms;
}
void TcpClient::SetOnConnected(std::function<void()> handler) {
  onConnected = std::move(handler);
}

// Takes writeLock itself, so a caller that already holds it must use SetErrorLocked or it would
// deadlock.
void TcpClient::SetError(const std::string& what, int error) {
  std::lock_guard guard(writeLock);
  SetErrorLocked(what, error);
}

void TcpClient::SetErrorLocked(const std::string& what, int error) {
  lastError = SystemErrorText(what, error);
  lastErrorCode = error;
}

std::string TcpClient::LastError() const {
  std::lock_guard guard(writeLock);
  return lastError;
}

int TcpClient::LastErrorCode() const {
  std::lock_guard guard(writeLock);
  return lastErrorCode;
}

// The first failure stays: when a send error is followed by the reader's Closed, Failure still
// tells of the send error. The cause is stored before linkFailed is set, so a thread that sees the
// flag also finds the cause.
void TcpClient::MarkFailed(LinkFailure::Kind kind, int error) {
  {
    std::lock_guard guard(failureLock);
    if (failure.kind == LinkFailure::Kind::None) failure = {kind, error};
  }
  linkFailed = true;
}

LinkFailure TcpClient::Failure() const {
  std::lock_guard guard(failureLock);
  return failure;
}

void TcpClient::ConfigureSocket(int socketFd) {
  SetIntOption(socketFd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetIntOption(socketFd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleS);
  SetIntOption(socketFd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalS);
  SetIntOption(socketFd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  const unsigned userTimeout = kUserTimeoutMs;
  setsockopt(socketFd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  timeval sendTimeout{};
  // Split into seconds and microseconds: 1000 ms gives 1 and 0, 1500 ms would give 1 and 500000.
  sendTimeout.tv_sec = kSendTimeoutMs / 1000;
  sendTimeout.tv_usec = (kSendTimeoutMs % 1000) * 1000;
  setsockopt(socketFd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
}

// Leaves the socket connected and blocking, or returns false with lastError set. The descriptor
// stays the caller's either way.
bool TcpClient::OpenAndConnect(int socketFd) {
  sockaddr_in remote{};
  if (!ParseIpv4(host, port, remote)) {
    SetError("Invalid address " + host, EINVAL);
    return false;
  }
  ConfigureSocket(socketFd);
  if (boundIp.size() > 5) {
    SetIntOption(socketFd, SOL_SOCKET, SO_REUSEADDR, 0);
    sockaddr_in local{};
    if (!ParseIpv4(boundIp, 0, local)) {
      SetError("Invalid local address " + boundIp, EINVAL);
      return false;
    }
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      SetError("Bind to " + boundIp, errno);
      return false;
    }
  }
  // A connect that does not block returns with EINPROGRESS, so the wait below can be bounded by
  // connectTimeoutMs and cut short by Abort.
  SetBlocking(socketFd, false);
  if (connect(socketFd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    if (errno != EINPROGRESS) {
      SetError("Connect to " + host, errno);
      return false;
    }
    const WakeUp* const stop[] = {&abortWake};
    // A negative time-out counts as 0 here, unlike in ReadLn, where it waits without limit.
    const WaitResult waited =
        WaitFor({&socketFd, 1}, Readiness::Writable, stop, std::max(connectTimeoutMs, 0));
    if (waited.end != WaitEnd::Ready) {
      SetError("Connect to " + host, ConnectWaitError(waited));
      return false;
    }
    // Writable means only that the attempt is over; SO_ERROR tells how it went, for example
    // ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      SetError("Connect to " + host, error);
      return false;
    }
  }
  // WriteLine needs a blocking socket: SO_SNDTIMEO has no effect on a send that does not wait.
  SetBlocking(socketFd, true);
  return true;
}

bool TcpClient::Connect() {
  Disconnect();
  if (aborted) {
    SetError("Connect to " + host, ECANCELED);
    return false;
  }
  FileDescriptor connection(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection) {
    SetError("Socket", errno);
    return false;
  }
  if (!OpenAndConnect(connection.get())) return false;
  // Bytes left from the previous connection must not become the start of the first new line, nor
  // may an old wake-up end the first ReadLn.
  readBuffer.clear();
  wake.Drain();
  {
    // All three locks are held, so that no writer, Abort or Failure call meets the new descriptor
    // together with the old failure.
    std::lock_guard guard(writeLock);
    std::lock_guard closing(closeLock);
    std::lock_guard failing(failureLock);
    failure = {};
    linkFailed = false;
    fd = connection.release();
  }
  // No lock is held here, so the handler can already send with WriteLine.
  if (onConnected) onConnected();
  return true;
}

bool TcpClient::Connected() const {
  return fd.load() >= 0 && !linkFailed.load();
}

// Caller holds writeLock. closeLock keeps Abort from shutting down a descriptor number that has
// just been closed and may already belong to another file. After the exchange a second call finds
// -1 and does nothing.
void TcpClient::CloseSocket() {
  std::lock_guard closing(closeLock);
  const FileDescriptor connection(fd.exchange(-1));
  if (!connection) return;
  shutdown(connection.get(), SHUT_RDWR);
}

void TcpClient::Disconnect() {
  std::lock_guard guard(writeLock);
  CloseSocket();
}

// True means that the socket's buffer took all bytes, not that the peer has them. The bytes go out
// as given: no line feed is added.
bool TcpClient::WriteLine(std::string_view bytes) {
  std::lock_guard guard(writeLock);
  const int socketFd = fd.load();
  if (socketFd < 0 || linkFailed) return false;
  // SO_SNDTIMEO bounds every send; a line that the socket took only in part would leave the
  // stream torn, so any shortfall fails the link.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(socketFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR && RemainingMs(deadline) > 0) {
      continue;
    } else {
      // A send that returns 0 sets no errno, so EPIPE stands in for it.
      const int error = n < 0 ? errno : EPIPE;
      SetErrorLocked("Send", error);
      // The send time-out ends a send that the peer did not take in time with EAGAIN.
      if (error == EAGAIN || error == EWOULDBLOCK) {
        MarkFailed(LinkFailure::Kind::SendTimedOut);
      } else {
        MarkFailed(LinkFailure::Kind::SendError, error);
      }
      return false;
    }
    // Each send starts the socket's own time-out anew, so a peer that takes a few bytes at a time
    // is caught by the deadline of the whole line. A line whose last bytes went out late still
    // counts as sent.
    if (sent < bytes.size() && RemainingMs(deadline) == 0) {
      SetErrorLocked("Send", ETIMEDOUT);
      MarkFailed(LinkFailure::Kind::SendTimedOut);
      return false;
    }
  }
  return true;
}

// Taking only a part is no failure here, unlike in WriteLine: the caller must send the rest before
// anything else, or the stream is torn.
long TcpClient::TryWrite(std::string_view bytes) {
  std::lock_guard guard(writeLock);
  const int socketFd = fd.load();
  if (socketFd < 0 || linkFailed) return -1;
  for (;;) {
    const ssize_t n = send(socketFd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    const int error = errno;
    SetErrorLocked("Send", error);
    MarkFailed(LinkFailure::Kind::SendError, error);
    return -1;
  }
}

// Looks in readBuffer before it waits, so lines that came in one chunk are returned one per call:
// "A\r\nB\n" gives "A", then "B". Lines already buffered therefore still come out after the peer
// has closed.
ReadStatus TcpClient::ReadLn(std::string& line, int timeoutMs) {
  const int socketFd = fd.load();
  if (socketFd < 0) return ReadStatus::Error;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = readBuffer.find('\n');
    if (end != std::string::npos) {
      std::size_t length = end;
      if (length > 0 && readBuffer[length - 1] == '\r') --length;
      if (length > kMaxLineLength) break;
      line.assign(readBuffer, 0, length);
      readBuffer.erase(0, end + 1);
      return ReadStatus::Line;
    }
    // A line of 16384 characters and its CR make 16385 bytes, which may still wait for the LF;
    // 16386 bytes without one cannot become a line within the limit.
    if (readBuffer.size() > kMaxLineLength + 1) break;  // room for the CR that may end it

    // The abort comes first: it stays signalled, so a reader that took it for a wake-up would
    // spin.
    const WakeUp* const wakes[] = {&abortWake, &wake};
    const WaitResult waited = WaitFor({&socketFd, 1}, Readiness::Readable, wakes,
                                      timeoutMs < 0 ? kWaitWithoutLimit : RemainingMs(deadline));
    if (waited.end == WaitEnd::Failed) {
      MarkFailed(LinkFailure::Kind::ReadError, waited.error);
      return ReadStatus::Error;
    }
    if (waited.end == WaitEnd::TimedOut) return ReadStatus::TimedOut;
    // Index 0 is abortWake, by its place in wakes.
    if (waited.end == WaitEnd::Woken && waited.index == 0) {
      MarkFailed(LinkFailure::Kind::Closed);
      return ReadStatus::Closed;
    }
    if (waited.end == WaitEnd::Woken) {
      // Without this the same signal would also end the next ReadLn.
      wake.Drain();
      return ReadStatus::Woken;
    }
    char chunk[4096];
    const ssize_t n = recv(socketFd, chunk, sizeof chunk, 0);
    if (n == 0) {
      MarkFailed(LinkFailure::Kind::Closed);
      return ReadStatus::Closed;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      MarkFailed(LinkFailure::Kind::ReadError, errno);
      return ReadStatus::Error;
    }
    readBuffer.append(chunk, static_cast<std::size_t>(n));
  }
  // The long line stays in readBuffer, so later calls on this connection end here too; Connect
  // clears it.
  MarkFailed(LinkFailure::Kind::LineTooLong);
  return ReadStatus::LineTooLong;
}

void TcpClient::WakeReader() {
  wake.Signal();
}

// A failure recorded earlier keeps its place, and the socket stays open until Disconnect.
void TcpClient::FailLink() {
  MarkFailed(LinkFailure::Kind::ReadError);
}

// The flag stops later connects, while abortWake ends the waits in OpenAndConnect and ReadLn. The
// descriptor is only shut down; closing it is left to Disconnect.
void TcpClient::Abort() {
  aborted = true;
  abortWake.Signal();
  // A send blocked on a full socket returns once the socket is shut down.
  std::lock_guard closing(closeLock);
  const int socketFd = fd.load();
  if (socketFd >= 0) shutdown(socketFd, SHUT_RDWR);
}

}  // namespace platform
