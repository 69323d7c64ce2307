#include "tools/tiosim/SimulatedUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace tiosim {
namespace {

constexpr std::size_t kMaxPendingLine = 65536;

}  // namespace

SimulatedUnit::SimulatedUnit(Options unitOptions)
    : options(std::move(unitOptions)), protocol(options) {}

SimulatedUnit::~SimulatedUnit() {
  Stop();
}

bool SimulatedUnit::Start() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
    lastError = "Invalid address " + options.address;
    return false;
  }
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd, 4) != 0) {
    lastError = "Listen on " + options.address + ":" + std::to_string(options.port) + ": " +
                std::strerror(errno);
    close(listenFd);
    listenFd = -1;
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  boundPort = ntohs(address.sin_port);
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {  // the server thread waits for it without a time-out
    lastError = std::string("Wake-up: ") + std::strerror(errno);
    close(listenFd);
    listenFd = -1;
    return false;
  }
  server = std::thread(&SimulatedUnit::Serve, this);
  return true;
}

void SimulatedUnit::Stop() {
  if (!server.joinable()) return;
  {
    std::lock_guard guard(stateLock);
    stopping = true;
  }
  stateChanged.notify_all();
  Wake();
  server.join();
  CloseConnection();
  close(listenFd);
  close(wakeFd);
  listenFd = wakeFd = -1;
}

std::string SimulatedUnit::LastError() const {
  return lastError;
}

void SimulatedUnit::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
}

void SimulatedUnit::Serve() {
  while (!stopping) {
    if (readingResumed) deaf = false;
    pollfd fds[3] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {connectionFd, POLLIN, 0}};
    const int count = connectionFd >= 0 && !deaf ? 3 : 2;
    // No time-out: Stop writes the wake-up, so an idle unit costs no wake-ups.
    if (poll(fds, count, -1) <= 0) continue;
    if (fds[1].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
      continue;  // a stop or a resumed reading, seen at the top
    }
    if (fds[0].revents & POLLIN) Accept();
    if (count == 3 && fds[2].revents != 0) ReadConnection();
  }
}

void SimulatedUnit::Accept() {
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  timeval sendTimeout{1, 0};  // a client that stops reading must not hold the unit forever
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  // A unit answers each line at once; holding small answers back would only add the peer's
  // delayed-acknowledgement time to every exchange.
  const int noDelay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  std::lock_guard guard(connectionLock);
  if (connectionFd >= 0) close(connectionFd);
  connectionFd = fd;
  ++connections;
  lineBuffer.clear();
  linesOnConnection = 0;
  deaf = false;
}

void SimulatedUnit::ReadConnection() {
  char chunk[4096];
  const ssize_t n = recv(connectionFd, chunk, sizeof chunk, 0);
  if (n <= 0) {
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      CloseConnection();
      if (options.onPeerClosed) options.onPeerClosed();
    }
    return;
  }
  {
    std::lock_guard guard(stateLock);
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  lineBuffer.append(chunk, static_cast<std::size_t>(n));
  std::size_t end;
  while (connectionFd >= 0 && !stopping && !deaf &&
         (end = lineBuffer.find('\n')) != std::string::npos) {
    std::string line = lineBuffer.substr(0, end);
    lineBuffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    HandleLine(line);
  }
  if (lineBuffer.size() > kMaxPendingLine) CloseConnection();
}

void SimulatedUnit::HandleLine(const std::string& line) {
  std::vector<std::string> answers;
  {
    std::lock_guard guard(stateLock);
    lines.push_back(line);
    if (!options.silent)
      answers = options.garbageAnswers ? std::vector{GarbageAnswer()} : protocol.Answer(line);
  }
  stateChanged.notify_all();
  if (options.onLine) options.onLine(line);
  ++linesOnConnection;
  if (options.dropAfterLines > 0 && linesOnConnection >= options.dropAfterLines) {
    CloseConnection();
    return;
  }
  deaf =
      !readingResumed && options.deafAfterLines > 0 && linesOnConnection >= options.deafAfterLines;
  if (answers.empty()) return;
  const bool isParamCount = line.rfind("prmnum", 0) == 0;
  const int delay = options.answerDelayMs + (isParamCount ? options.prmnumDelayMs : 0);
  if (delay > 0 && !WaitOrStop(delay)) return;
  for (const std::string& answer : answers) SendRaw(answer + "\n");
}

bool SimulatedUnit::WaitOrStop(int ms) {
  std::unique_lock lock(stateLock);
  return !stateChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return stopping.load(); });
}

bool SimulatedUnit::SendRaw(const std::string& data) {
  std::lock_guard guard(connectionLock);
  if (connectionFd < 0) return false;
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(connectionFd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool SimulatedUnit::SendLine(const std::string& line) {
  return SendRaw(line + "\n");
}

void SimulatedUnit::CloseConnection() {
  std::lock_guard guard(connectionLock);
  if (connectionFd < 0) return;
  close(connectionFd);
  connectionFd = -1;
}

void SimulatedUnit::DropConnection() {
  // The server thread sees the end and closes the descriptor itself.
  std::lock_guard guard(connectionLock);
  if (connectionFd >= 0) shutdown(connectionFd, SHUT_RDWR);
}

void SimulatedUnit::ResumeReading() {
  readingResumed = true;
  Wake();
}

std::vector<std::string> SimulatedUnit::ReceivedLines() const {
  std::lock_guard guard(stateLock);
  return lines;
}

std::string SimulatedUnit::ReceivedBytes() const {
  std::lock_guard guard(stateLock);
  return bytes;
}

std::size_t SimulatedUnit::LineCount() const {
  std::lock_guard guard(stateLock);
  return lines.size();
}

bool SimulatedUnit::WaitForLineCount(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(stateLock);
  return stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return lines.size() >= count; });
}

ChannelState SimulatedUnit::Channel(int channel) const {
  std::lock_guard guard(stateLock);
  return protocol.Channel(channel);
}

int SimulatedUnit::ConnectionCount() const {
  std::lock_guard guard(connectionLock);
  return connections;
}

bool SimulatedUnit::HasConnection() const {
  std::lock_guard guard(connectionLock);
  return connectionFd >= 0;
}

}  // namespace tiosim
