#include "tools/sacsend/SacSend.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console/ConsoleStream.h"
#include "platform/SystemError.h"
#include "tools/posix/WakeUp.h"

namespace sacsend {

namespace {

using consoleword::kGainRecord;
using consoleword::kPadRecord;
using consoleword::kPhantomRecord;

std::uint32_t StartWord(Kind kind) {
  switch (kind) {
    case Kind::Phantom:
      return kPhantomRecord;
    case Kind::Pad:
      return kPadRecord;
    default:
      return kGainRecord;
  }
}

posix::WaitResult WaitUntil(int fd, posix::Readiness readiness, int timeoutMs) {
  return posix::WaitFor({&fd, 1}, readiness, {}, timeoutMs);
}

}  // namespace

Words GenerateRecords(const GeneratorOptions& options) {
  if (options.records < 0 || options.records > kMaxRecords)
    throw std::invalid_argument("record count outside 0.." + std::to_string(kMaxRecords));
  std::mt19937 random(options.seed);
  Words words;
  words.reserve(static_cast<std::size_t>(options.records) * 4);
  for (int i = 0; i < options.records; ++i) {
    const Kind kind = options.kind == Kind::Random ? static_cast<Kind>(random() % 3) : options.kind;
    const std::uint32_t channel = options.channel == kRandom
                                      ? random() % ConsoleStream::kChannels
                                      : static_cast<std::uint32_t>(options.channel);
    const std::uint32_t value = options.value != kRandom ? static_cast<std::uint32_t>(options.value)
                                : kind == Kind::Gain     ? random() % 256
                                                         : random() % 2;
    words.insert(words.end(), {StartWord(kind), consoleword::kRecordMarker, channel, value});
  }
  return words;
}

Words ParseWords(const std::vector<std::string>& texts) {
  Words words;
  for (const auto& text : texts) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
      value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != text.size() || text.empty() || text[0] == '-' || value > 0xFFFFFFFFull)
      throw std::invalid_argument("not a 32-bit word: " + text);
    words.push_back(static_cast<std::uint32_t>(value));
  }
  return words;
}

Words ReadWordsFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> texts;
  std::string line;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r,", at)) != std::string::npos) {
      const std::size_t end = line.find_first_of(" \t\r,", at);
      texts.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return ParseWords(texts);
}

std::size_t CountRecords(const std::uint32_t* words, std::size_t count) {
  return static_cast<std::size_t>(std::count_if(words, words + count, consoleword::IsRecordStart));
}

bool ParseKind(const std::string& text, Kind& kind) {
  if (text == "gain")
    kind = Kind::Gain;
  else if (text == "phantom")
    kind = Kind::Phantom;
  else if (text == "pad")
    kind = Kind::Pad;
  else if (text == "random")
    kind = Kind::Random;
  else
    return false;
  return true;
}

void Client::Connect(const std::string& host, int port, int timeoutMs) {
  Close();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
    throw std::runtime_error("not an address: " + host + ": " + gai_strerror(error));
  platform::FileDescriptor fd(
      socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    freeaddrinfo(found);
    throw std::runtime_error(platform::SystemErrorText("socket", errno));
  }
  const int result = connect(fd.get(), found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  int error = result == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    const posix::WaitResult waited = WaitUntil(fd.get(), posix::Readiness::Writable, timeoutMs);
    socklen_t length = sizeof error;
    if (waited.end == posix::WaitEnd::TimedOut)
      error = ETIMEDOUT;
    else if (waited.end == posix::WaitEnd::Failed)
      error = waited.error;
    else
      getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
  }
  if (error != 0)
    throw std::runtime_error(
        platform::SystemErrorText("connect to " + host + ":" + service, error));
  fd_ = std::move(fd);
  peer_ = host + ":" + service;
}

bool Client::Send(const std::uint32_t* words, std::size_t count) {
  if (!fd_) return false;
  std::vector<std::uint8_t> bytes(count * 4);
  for (std::size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitUntil(fd_.get(), posix::Readiness::Writable, 5000).end != posix::WaitEnd::Ready)
        return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

void Client::Finish(int timeoutMs) {
  if (!fd_) return;
  int error = 0;
  // Closed before our end, the program did not take the stream, whether or not the words came.
  if (PeerEnded(0, error)) ThrowEnded(error);
  if (shutdown(fd_.get(), SHUT_WR) != 0) ThrowEnded(errno);
  if (!PeerEnded(timeoutMs, error)) return;  // kept open: nothing says it refused the stream
  if (error != 0) ThrowEnded(error);
}

bool Client::PeerEnded(int timeoutMs, int& error) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int waitMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    if (WaitUntil(fd_.get(), posix::Readiness::Readable, waitMs).end != posix::WaitEnd::Ready)
      return false;
    char discarded[256];
    const ssize_t n = recv(fd_.get(), discarded, sizeof discarded, MSG_DONTWAIT);
    if (n > 0) continue;  // the program sends nothing a console needs
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      error = errno;
      return true;
    }
    // A reset that follows the program's close shows only as the socket's error.
    socklen_t length = sizeof error;
    getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    return true;
  }
}

void Client::ThrowEnded(int error) const {
  const std::string what = peer_ + " ended the connection before the end of the stream";
  throw std::runtime_error(error == 0 ? what : platform::SystemErrorText(what, error));
}

void Client::Close() {
  fd_.reset();
}

SendReport SendWords(Client& client, const Words& words, const Pace& pace) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(pace.maxSeconds);
  const std::size_t chunk = pace.recordsPerSecond > 0 ? 4 : 16384;
  SendReport report;
  while (report.words < words.size()) {
    if (Clock::now() > deadline) return report;
    if (pace.recordsPerSecond > 0) {
      const std::size_t recordsSent = report.words / 4;
      const auto due = start + std::chrono::duration<double>(static_cast<double>(recordsSent) /
                                                             pace.recordsPerSecond);
      std::this_thread::sleep_until(
          std::min(std::chrono::time_point_cast<Clock::duration>(due),
                   std::chrono::time_point_cast<Clock::duration>(deadline)));
      if (Clock::now() > deadline) return report;
    }
    const std::size_t count = std::min(chunk, words.size() - report.words);
    if (!client.Send(words.data() + report.words, count)) {
      report.broken = true;
      return report;
    }
    report.records += CountRecords(words.data() + report.words, count);
    report.words += count;
  }
  report.complete = true;
  return report;
}

bool Client::WaitClosed(int timeoutMs) {
  if (WaitUntil(fd_.get(), posix::Readiness::Readable, timeoutMs).end != posix::WaitEnd::Ready)
    return false;
  char byte;
  return recv(fd_.get(), &byte, 1, MSG_DONTWAIT) <= 0;
}

}  // namespace sacsend
