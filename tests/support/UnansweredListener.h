#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A loopback listener whose backlog is full, so that the kernel drops every further handshake:
// a connect to it waits out its time-out, as to a host that never answers, without any address
// outside loopback.
class UnansweredListener {
 public:
  UnansweredListener(const std::string& address, int port);
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;

 private:
  int listenFd = -1;
  std::vector<int> fillers;
};

}  // namespace testsupport
