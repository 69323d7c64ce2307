#include "tools/tiosim/SimulatedUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/SystemError.h"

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
  platform::FileDescriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 4) != 0) {
    lastError = platform::SystemErrorText(
        "Listen on " + options.address + ":" + std::to_string(options.port), errno);
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  boundPort = ntohs(address.sin_port);
  if (wake.OpenError() != 0) {  // the server thread waits for it without a time-out
    lastError = platform::SystemErrorText("Wake-up", wake.OpenError());
    return false;
  }
  listener = std::move(fd);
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
  wake.Signal();
  server.join();
  CloseConnection();
  listener.reset();
  wake.Drain();
}

std::string SimulatedUnit::LastError() const {
  return lastError;
}

void SimulatedUnit::Serve() {
  while (!stopping) {
    if (readingResumed) deaf = false;
    const bool reading = connection && !deaf;
    const int fds[] = {listener.get(), connection.get()};
    const posix::WakeUp* const wakes[] = {&wake};
    // No time-out: Stop signals the wake-up, so an idle unit costs no wake-ups.
    const posix::WaitResult waited = posix::WaitFor(
        {fds, reading ? 2u : 1u}, posix::Readiness::Readable, wakes, posix::kWaitWithoutLimit);
    if (waited.end == posix::WaitEnd::Woken) {
      wake.Drain();
      continue;  // a stop or a resumed reading, seen at the top
    }
    if (waited.end != posix::WaitEnd::Ready) continue;
    if (waited.readyFds & 1u) Accept();
    if (reading && (waited.readyFds & 2u)) ReadConnection();
  }
}

void SimulatedUnit::Accept() {
  platform::FileDescriptor fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) return;
  timeval sendTimeout{1, 0};  // a client that stops reading must not hold the unit forever
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  // A unit answers each line at once; holding small answers back would only add the peer's
  // delayed-acknowledgement time to every exchange.
  const int noDelay = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  std::lock_guard guard(connectionLock);
  connection = std::move(fd);
  ++connections;
  lineBuffer.clear();
  linesOnConnection = 0;
  deaf = false;
}

void SimulatedUnit::ReadConnection() {
  char chunk[4096];
  const ssize_t n = recv(connection.get(), chunk, sizeof chunk, 0);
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
  while (connection && !stopping && !deaf && (end = lineBuffer.find('\n')) != std::string::npos) {
    std::string line = lineBuffer.substr(0, end);
    lineBuffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    HandleLine(line);
  }
  if (lineBuffer.size() > kMaxPendingLine) CloseConnection();
  if (options.pauseAfterReadMs > 0) WaitOrStop(options.pauseAfterReadMs);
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
  if (!connection) return false;
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(connection.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool SimulatedUnit::SendLine(const std::string& line) {
  return SendRaw(line + "\n");
}

ChangeAtUnit SimulatedUnit::ChangeHere(const std::string& line) {
  ChangeAtUnit change;
  {
    std::lock_guard guard(stateLock);
    change = protocol.ChangeHere(line);
  }
  stateChanged.notify_all();
  if (change.notifyLine && !SendLine(*change.notifyLine)) change.problem = "no connection";
  return change;
}

void SimulatedUnit::CloseConnection() {
  std::lock_guard guard(connectionLock);
  connection.reset();
}

void SimulatedUnit::DropConnection() {
  // The server thread sees the end and closes the descriptor itself.
  std::lock_guard guard(connectionLock);
  if (connection) shutdown(connection.get(), SHUT_RDWR);
}

void SimulatedUnit::ResumeReading() {
  readingResumed = true;
  wake.Signal();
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
  return static_cast<bool>(connection);
}

}  // namespace tiosim
