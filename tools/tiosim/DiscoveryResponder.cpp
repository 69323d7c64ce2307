#include "tools/tiosim/DiscoveryResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/SocketError.h"
#include "platform/SystemError.h"

namespace tiosim {

DiscoveryResponder::DiscoveryResponder(const DiscoveryIdentity& identity,
                                       DiscoveryResponderOptions options)
    : options_(std::move(options)), reply_(BuildDiscoveryReply(identity)) {}

DiscoveryResponder::~DiscoveryResponder() {
  Stop();
}

void DiscoveryResponder::Start() {
  if (thread_.joinable()) return;
  platform::FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) throw platform::SocketError("Could not open the responder socket", errno);
  const int on = 1;
  if (setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
    throw platform::SocketError("Could not ask for packet information", errno);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.bindAddress.c_str(), &local.sin_addr) != 1) {
    throw platform::SocketError("Invalid address " + options_.bindAddress, EINVAL);
  }
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    throw platform::SocketError("Could not bind to port " + std::to_string(options_.port), errno);
  }
  if (stop_.OpenError() != 0)
    throw platform::SocketError("Could not create the responder's wake-up", stop_.OpenError());
  socket_ = std::move(fd);
  thread_ = std::thread(&DiscoveryResponder::Serve, this);
}

void DiscoveryResponder::Stop() {
  if (thread_.joinable()) {
    stop_.Signal();
    thread_.join();
    stop_.Drain();
  }
  socket_.reset();
}

void DiscoveryResponder::Serve() {
  std::vector<std::uint8_t> buffer(2048);
  for (;;) {
    const posix::WaitResult waited = stop_.WaitReadable(socket_.get(), posix::kWaitWithoutLimit);
    if (waited.end == posix::WaitEnd::Failed) {
      std::fprintf(stderr, "Responder ended: %s\n",
                   platform::SystemErrorMessage(waited.error).c_str());
      return;
    }
    if (waited.end == posix::WaitEnd::Woken) return;
    sockaddr_in prober{};
    iovec payload{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &prober;
    message.msg_namelen = sizeof prober;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(socket_.get(), &message, MSG_DONTWAIT);
    if (received < 0 || !IsDiscoveryProbe(buffer.data(), static_cast<std::size_t>(received))) {
      continue;
    }
    int interfaceIndex = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      interfaceIndex = info.ipi_ifindex;
    }
    Answer(prober, interfaceIndex);
  }
}

void DiscoveryResponder::Answer(const sockaddr_in& prober, int interfaceIndex) {
  // Counted before the reply leaves, so that whoever holds the reply also sees the count.
  ++answered_;
  if (sendto(socket_.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&prober), sizeof prober) < 0) {
    std::fprintf(stderr, "Responder could not answer: %s\n",
                 platform::SystemErrorMessage(errno).c_str());
  }
  if (options_.alsoMulticast) {
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = interfaceIndex;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(options_.port);
    const bool ready =
        inet_pton(AF_INET, options_.group.c_str(), &group.sin_addr) == 1 &&
        setsockopt(socket_.get(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) == 0;
    if (!ready || sendto(socket_.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&group), sizeof group) < 0) {
      std::fprintf(stderr, "Responder could not answer the group: %s\n",
                   platform::SystemErrorMessage(errno).c_str());
    }
  }
}

}  // namespace tiosim
