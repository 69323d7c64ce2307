// winsock2.h first: ws2tcpip.h builds on it.
#include <winsock2.h>
// clang-format off
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/SystemError.h"
#include "tools/sacsend/SacSend.h"

namespace sacsend {

namespace {

enum class Readiness { Readable, Writable };
// Ready also covers an error event, so a caller that gets it still has to ask the socket how
// things stand.
enum class Waited { Ready, TimedOut, Failed };

// The errno that a socket error stands for, so that the texts read as on Linux.
int ErrnoOf(int wsaError) {
  // Two codes share ECONNRESET: an aborted connection reads the same as a reset one.
  constexpr std::pair<int, int> kCodes[] = {
      {WSAECONNREFUSED, ECONNREFUSED},
      {WSAECONNRESET, ECONNRESET},
      {WSAECONNABORTED, ECONNRESET},
      {WSAETIMEDOUT, ETIMEDOUT},
      {WSAENETUNREACH, ENETUNREACH},
      {WSAEHOSTUNREACH, EHOSTUNREACH},
      {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
      {WSAEACCES, EACCES},
      {WSAESHUTDOWN, EPIPE},
      {WSAEINVAL, EINVAL},
  };
  for (const auto& [wsa, code] : kCodes)
    if (wsa == wsaError) return code;
  // A code outside the table passes through unchanged, so an error stays nonzero and the callers'
  // tests against 0 still hold.
  return wsaError;
}

int LastError() {
  return ErrnoOf(WSAGetLastError());
}

SOCKET SocketOf(std::intptr_t socket) {
  return static_cast<SOCKET>(socket);
}

// select, not WSAPoll: a refused connect shows in select's exception set, where older
// WSAPolls report nothing at all.
Waited WaitUntil(std::intptr_t socket, Readiness readiness, int timeoutMs, int& error) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(SocketOf(socket), &ready);
  FD_SET(SocketOf(socket), &failed);
  // A negative time becomes 0, which makes select look once without waiting. The limit is split
  // into seconds and microseconds: 2500 ms gives 2 s and 500000 us.
  const int ms = std::max(0, timeoutMs);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const bool readable = readiness == Readiness::Readable;
  // Winsock ignores the first argument. The failed set is watched in both cases, and a hit there
  // counts in found like readiness does.
  const int found =
      select(0, readable ? &ready : nullptr, readable ? nullptr : &ready, &failed, &limit);
  // Only a failed select writes error; on a timeout or an event the caller's value stays as it
  // was.
  if (found < 0) error = LastError();
  if (found < 0) return Waited::Failed;
  return found == 0 ? Waited::TimedOut : Waited::Ready;
}

// For callers that treat a failure like a timeout and only ask whether the socket became ready.
Waited WaitUntil(std::intptr_t socket, Readiness readiness, int timeoutMs) {
  int ignored = 0;
  return WaitUntil(socket, readiness, timeoutMs, ignored);
}

// The socket's own pending error; 0 when there is none.
int PendingError(std::intptr_t socket) {
  int error = 0;
  int length = sizeof error;
  getsockopt(SocketOf(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error == 0 ? 0 : ErrnoOf(error);
}

// The command has no Qt socket that would start Windows sockets for it.
void StartWindowsSockets() {
  // The static runs WSAStartup once for the process and keeps the outcome, so after a failed start
  // each further Connect throws as well.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Windows sockets did not start");
}

}  // namespace

Client::~Client() {
  Close();
}

void Client::Connect(const std::string& host, int port, int timeoutMs) {
  // Lets a Client connect again without leaking the socket it held.
  Close();
  StartWindowsSockets();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Numeric only, so no name lookup can block outside timeoutMs; a host name such as "localhost"
  // is refused as not an address.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
    throw std::runtime_error("not an address: " + host + ": " + gai_strerrorA(error));
  const SOCKET made = socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (made == INVALID_SOCKET) {
    freeaddrinfo(found);
    throw std::runtime_error(platform::SystemErrorText("socket", LastError()));
  }
  // Stored before connecting, so that Close and the destructor release the socket whichever way
  // this ends.
  socket_ = static_cast<std::intptr_t>(made);
  // Non-blocking lets connect return at once, so the wait below can be bounded by timeoutMs. The
  // mode stays on, which is why Send and PeerEnded handle WSAEWOULDBLOCK.
  u_long nonBlocking = 1;
  ioctlsocket(made, FIONBIO, &nonBlocking);
  const int result = connect(made, found->ai_addr, static_cast<int>(found->ai_addrlen));
  freeaddrinfo(found);
  const int wsaError = result == 0 ? 0 : WSAGetLastError();
  int error = wsaError == 0 ? 0 : ErrnoOf(wsaError);
  // The connect is under way, which is no error yet. WaitUntil fills error if select fails, a
  // timeout becomes ETIMEDOUT, and an event leaves the verdict to the socket's own error, 0
  // meaning connected.
  if (wsaError == WSAEWOULDBLOCK) {
    error = 0;
    const Waited waited = WaitUntil(socket_, Readiness::Writable, timeoutMs, error);
    if (waited == Waited::TimedOut) error = ETIMEDOUT;
    // A refused connect shows as an error event, its code as the socket's error.
    if (waited == Waited::Ready) error = PendingError(socket_);
  }
  // Close puts socket_ back to -1, so a Send after a failed Connect returns false.
  if (error != 0) {
    Close();
    throw std::runtime_error(
        platform::SystemErrorText("connect to " + host + ":" + service, error));
  }
  peer_ = host + ":" + service;
}

bool Client::Send(const std::uint32_t* words, std::size_t count) {
  if (socket_ < 0) return false;
  // The shifts fix the byte order whatever the host's own is: 50000 is 0xC350 and goes out as 50
  // C3 00 00.
  std::vector<char> bytes(count * 4);
  for (std::size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>(words[i] >> (8 * b));
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes; sent marks where the next call goes on.
    const int n =
        send(SocketOf(socket_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      // The send buffer is full. The 5 s apply to each stall, not to the whole call, so a slow
      // reader that keeps taking bytes is not cut off.
      if (WaitUntil(socket_, Readiness::Writable, 5000) != Waited::Ready) return false;
    } else {
      return false;
    }
  }
  return true;
}

void Client::Finish(int timeoutMs) {
  if (socket_ < 0) return;
  int error = 0;
  // Closed before our end, the program did not take the stream, whether or not the words came.
  if (PeerEnded(0, error)) ThrowEnded(error);
  // Ends only our direction: the peer reads the end of the stream after the last word, while its
  // own close can still be received here.
  if (shutdown(SocketOf(socket_), SD_SEND) != 0) ThrowEnded(LastError());
  if (!PeerEnded(timeoutMs, error)) return;  // kept open: nothing says it refused the stream
  // An error of 0 is an orderly close in answer to ours, which is the good outcome; only a reset
  // or another error throws.
  if (error != 0) ThrowEnded(error);
}

bool Client::PeerEnded(int timeoutMs, int& error) const {
  // A fixed deadline, so that data arriving and being discarded does not prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once the time is up the wait is 0 rather than negative. Data already queued is still
    // drained, so an end behind it is found even with a timeoutMs of 0.
    const int waitMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    if (WaitUntil(socket_, Readiness::Readable, waitMs) != Waited::Ready) return false;
    char discarded[256];
    const int n = recv(SocketOf(socket_), discarded, sizeof discarded, 0);
    if (n > 0) continue;  // the program sends nothing a console needs
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    // A recv of 0 is an orderly end, where only the socket's pending error could say more; a
    // negative one has its reason in the last error.
    error = n < 0 ? LastError() : PendingError(socket_);
    return true;
  }
}

void Client::ThrowEnded(int error) const {
  const std::string what = peer_ + " ended the connection before the end of the stream";
  throw std::runtime_error(error == 0 ? what : platform::SystemErrorText(what, error));
}

// May be called repeatedly: the -1 makes a second call do nothing, which Connect and the
// destructor rely on.
void Client::Close() {
  if (socket_ >= 0) closesocket(SocketOf(socket_));
  socket_ = -1;
}

bool Client::WaitClosed(int timeoutMs) {
  if (WaitUntil(socket_, Readiness::Readable, timeoutMs) != Waited::Ready) return false;
  char byte;
  return recv(SocketOf(socket_), &byte, 1, 0) <= 0;
}

}  // namespace sacsend
