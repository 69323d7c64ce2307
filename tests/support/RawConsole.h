#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace testsupport {

// A console that sends raw bytes to a server on loopback.
class RawConsole {
 public:
  // `from`: the address of the family to connect from (another loopback address than 127.0.0.1,
  // say).
  RawConsole(const char* address, int port, int family = AF_INET, const char* from = nullptr);
  ~RawConsole();
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::vector<std::uint8_t>& bytes);
  // Each word least significant byte first.
  void SendWords(const std::vector<std::uint32_t>& words);
  // True when the server ends the connection within the time.
  bool ClosedByServer(int timeoutMs = 5000);

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace testsupport
