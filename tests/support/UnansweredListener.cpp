#include "tests/support/UnansweredListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>

namespace testsupport {
namespace {

sockaddr_in Ipv4(const std::string& address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

}  // namespace

UnansweredListener::UnansweredListener(const std::string& address, int port) {
  const sockaddr_in local = Ipv4(address, port);
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  bind(listenFd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  listen(listenFd, 0);
  // A backlog of 0 still queues one connection; two fillers leave no room for a third.
  for (int i = 0; i < 2; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    fillers.push_back(fd);
    QThread::msleep(20);  // the handshake completes before the next filler knocks
  }
}

UnansweredListener::~UnansweredListener() {
  for (const int fd : fillers) close(fd);
  if (listenFd >= 0) close(listenFd);
}

}  // namespace testsupport
