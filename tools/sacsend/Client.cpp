/*
 * Carries a stream of words over one TCP connection with a time limit on each wait. The socket is
 * non-blocking, so connecting, sending and watching for the peer's close all wait in WaitUntil.
 * The expected order is Connect, Send as often as needed, then Finish, which ends our side and
 * finds out whether the peer took the stream. Connect and Finish throw on failure, while Send
 * returns false.
 */
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/SystemError.h"
#include "tools/sacsend/SacSend.h"

namespace sacsend {

namespace {

enum class Readiness { Readable, Writable };
enum class Waited { Ready, TimedOut, Failed };

// Until the socket is ready or the time is up; a signal does not end the wait.
Waited WaitUntil(std::intptr_t socket, Readiness readiness, int timeoutMs, int& error) {
  pollfd watched{static_cast<int>(socket),
                 static_cast<short>(readiness == Readiness::Readable ? POLLIN : POLLOUT), 0};
  // A fixed deadline, so signals that interrupt the poll cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int ready;
  do {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    ready = poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
  } while (ready < 0 && errno == EINTR);
  // The error is written only when the wait itself failed; otherwise the caller's value stays as
  // it was.
  if (ready < 0) error = errno;
  return ready < 0 ? Waited::Failed : ready == 0 ? Waited::TimedOut : Waited::Ready;
}

Waited WaitUntil(std::intptr_t socket, Readiness readiness, int timeoutMs) {
  int ignored = 0;
  return WaitUntil(socket, readiness, timeoutMs, ignored);
}

}  // namespace

Client::~Client() {
  Close();
}

// Drops any earlier connection first. On failure it throws with the socket closed, so the object
// is left unconnected.
void Client::Connect(const std::string& host, int port, int timeoutMs) {
  Close();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Only numeric addresses and ports are accepted: no name lookup takes place that could block
  // beyond the time limit.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
    throw std::runtime_error("not an address: " + host + ": " + gai_strerror(error));
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    freeaddrinfo(found);
    throw std::runtime_error(platform::SystemErrorText("socket", errno));
  }
  // Stored before connecting, so that Close can release it if the attempt fails.
  socket_ = fd;
  const int result = connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  int error = result == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    // Writable means only that the attempt is over, not that it succeeded. The outcome is in
    // SO_ERROR, which replaces EINPROGRESS and is 0 for a connection made.
    const Waited waited = WaitUntil(socket_, Readiness::Writable, timeoutMs, error);
    socklen_t length = sizeof error;
    if (waited == Waited::TimedOut)
      error = ETIMEDOUT;
    else if (waited == Waited::Ready)
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  }
  if (error != 0) {
    Close();
    throw std::runtime_error(
        platform::SystemErrorText("connect to " + host + ":" + service, error));
  }
  peer_ = host + ":" + service;
}

bool Client::Send(const std::uint32_t* words, std::size_t count) {
  if (socket_ < 0) return false;
  std::vector<std::uint8_t> bytes(count * 4);
  // Least significant byte first, whatever the machine's own order: 0x01020304 goes out as 04 03
  // 02 01.
  for (std::size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  const int fd = static_cast<int>(socket_);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the process. A partial send just moves the offset on.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The five seconds apply to each stall, not to the whole send, so a slow peer that keeps
      // reading is not cut off.
      if (WaitUntil(socket_, Readiness::Writable, 5000) != Waited::Ready) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

// Throws if the peer closed before our end of stream, or failed after it. A clean close after our
// end, or none within the time limit, counts as success.
void Client::Finish(int timeoutMs) {
  if (socket_ < 0) return;
  int error = 0;
  // Closed before our end, the program did not take the stream, whether or not the words came.
  if (PeerEnded(0, error)) ThrowEnded(error);
  // Closes only the sending side: the peer sees the end of the stream, while its answer, a close
  // or a reset, can still be read.
  if (shutdown(static_cast<int>(socket_), SHUT_WR) != 0) ThrowEnded(errno);
  if (!PeerEnded(timeoutMs, error)) return;  // kept open: nothing says it refused the stream
  if (error != 0) ThrowEnded(error);
}

// True once the peer has closed or the connection broke, with error 0 for a plain close; false if
// it is still open when the time is up. A limit of 0 looks only at what has already arrived.
bool Client::PeerEnded(int timeoutMs, int& error) const {
  const int fd = static_cast<int>(socket_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int waitMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    if (WaitUntil(socket_, Readiness::Readable, waitMs) != Waited::Ready) return false;
    char discarded[256];
    const ssize_t n = recv(fd, discarded, sizeof discarded, MSG_DONTWAIT);
    // Pending data has to be read away, because the close is seen only behind it.
    if (n > 0) continue;  // the program sends nothing a console needs
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      error = errno;
      return true;
    }
    // A reset that follows the program's close shows only as the socket's error.
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return true;
  }
}

void Client::ThrowEnded(int error) const {
  const std::string what = peer_ + " ended the connection before the end of the stream";
  throw std::runtime_error(error == 0 ? what : platform::SystemErrorText(what, error));
}

// May be called repeatedly: the -1 marks the socket as gone, so a descriptor number since reused
// elsewhere is not closed by mistake.
void Client::Close() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
  socket_ = -1;
}

// Looks at one byte only: if the peer had sent data, that byte is consumed and the answer is
// false, even if a close follows behind it.
bool Client::WaitClosed(int timeoutMs) {
  if (WaitUntil(socket_, Readiness::Readable, timeoutMs) != Waited::Ready) return false;
  char byte;
  return recv(static_cast<int>(socket_), &byte, 1, MSG_DONTWAIT) <= 0;
}

}  // namespace sacsend
