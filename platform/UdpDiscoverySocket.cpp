/*
 * Exchanges discovery datagrams over a plain Linux UDP socket, with a thread of its own for
 * receiving. Activate opens and binds the socket, joins the group and starts Listen, which waits
 * for either a datagram or the stop_ signal and calls the receiver on that thread. SendProbe uses
 * the same descriptor from the owner's thread, sending one broadcast per interface. StopListening
 * wakes and joins the thread before it closes the descriptor, after which Activate may be called
 * again.
 */
#include "platform/UdpDiscoverySocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/HostAddresses.h"
#include "platform/SocketError.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

// More than the 65507 bytes that an IPv4 UDP datagram can carry, so none is cut short.
constexpr std::size_t kMaxDatagram = 65536;

void SetIntOption(int fd, int level, int name, int value, const char* what) {
  if (setsockopt(fd, level, name, &value, sizeof value) != 0) throw SocketError(what, errno);
}

// Broadcast permission for one send only, withdrawn also when the send throws.
class BroadcastPermission {
 public:
  // If the option cannot be set, the constructor throws and the destructor does not run, so there
  // is nothing to withdraw.
  explicit BroadcastPermission(int fd) : fd_(fd) {
    SetIntOption(fd_, SOL_SOCKET, SO_BROADCAST, 1, "Could not allow broadcast");
  }
  ~BroadcastPermission() {
    int off = 0;
    // The result is ignored because a destructor may run while another exception is on its way and
    // must not throw.
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
  }
  BroadcastPermission(const BroadcastPermission&) = delete;
  BroadcastPermission& operator=(const BroadcastPermission&) = delete;

 private:
  int fd_;
};

// One entry per interface (its first address), in the system's order.
std::vector<HostIPv4Interface> UpIpv4Interfaces() {
  std::vector<HostIPv4Interface> interfaces;
  for (const HostIPv4Interface& candidate : HostIPv4Interfaces()) {
    // Index 0 would let the system choose the interface. A second address of an interface already
    // listed is dropped too, since joining the same group twice on one interface fails with
    // EADDRINUSE.
    if (candidate.index == 0) continue;
    const bool known =
        std::any_of(interfaces.begin(), interfaces.end(),
                    [&](const HostIPv4Interface& seen) { return seen.index == candidate.index; });
    if (!known) interfaces.push_back(candidate);
  }
  return interfaces;
}

int SendOnInterface(int fd, const std::vector<std::uint8_t>& datagram, std::uint16_t port,
                    const HostIPv4Interface& interface) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(port);
  destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  // iovec has no const form; sendmsg only reads the payload.
  iovec payload{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
  // Aligned as cmsghdr because the header is written in place through a cmsghdr pointer;
  // CMSG_SPACE includes the padding around the data.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = &destination;
  message.msg_namelen = sizeof destination;
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // The index picks the interface the datagram leaves by; without it the routing table would
  // choose one for every probe. ipi_spec_dst sets the source address and takes network byte order,
  // as the address is already held.
  info.ipi_ifindex = static_cast<int>(interface.index);
  info.ipi_spec_dst.s_addr = interface.address;
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  return sendmsg(fd, &message, MSG_NOSIGNAL) < 0 ? errno : 0;
}

}  // namespace

UdpDiscoverySocket::UdpDiscoverySocket(std::uint16_t port, std::string group)
    : port_(port), group_(std::move(group)) {}

UdpDiscoverySocket::~UdpDiscoverySocket() {
  StopListening();
}

bool UdpDiscoverySocket::Listening() const {
  return listening_;
}

void UdpDiscoverySocket::Activate(Receiver receiver) {
  if (listening_) return;
  try {
    OpenAndJoin();
  } catch (...) {
    // Closing the descriptor also drops the memberships joined before the failure, so a later
    // Activate can start afresh.
    socket_.reset();
    throw;
  }
  // Set before the thread starts, so that a receiver called at once already finds Listening true.
  listening_ = true;
  listener_ = std::thread(&UdpDiscoverySocket::Listen, this, socket_.get(), std::move(receiver));
}

void UdpDiscoverySocket::OpenAndJoin() {
  socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_) throw SocketError("Could not open the discovery socket", errno);
  const int fd = socket_.get();
  SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 0, "Could not set address reuse");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port_);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    throw SocketError("Could not bind to port " + std::to_string(port_), errno);
  }
  SetIntOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 0, "Could not set multicast loopback");
  ip_mreqn membership{};
  // inet_pton returns 0 for text that is no IPv4 address and sets no errno then, hence the fixed
  // EINVAL.
  if (inet_pton(AF_INET, group_.c_str(), &membership.imr_multiaddr) != 1) {
    throw SocketError("Invalid group " + group_, EINVAL);
  }
  const std::vector<HostIPv4Interface> interfaces = UpIpv4Interfaces();
  if (interfaces.empty()) throw SocketError("Could not join group " + group_, ENODEV);
  for (const HostIPv4Interface& interface : interfaces) {
    membership.imr_ifindex = static_cast<int>(interface.index);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
      throw SocketError("Could not join group " + group_, errno);
    }
  }
  // Checked before the thread exists, because a listener without a working wake-up could not be
  // told to end.
  if (stop_.OpenError() != 0)
    throw SocketError("Could not create the listener's wake-up", stop_.OpenError());
}

void UdpDiscoverySocket::Listen(int fd, Receiver receiver) {
  std::vector<std::uint8_t> buffer(kMaxDatagram);
  for (;;) {
    const WaitResult waited = stop_.WaitReadable(fd, kWaitWithoutLimit);
    if (waited.end == WaitEnd::Failed) {
      std::fprintf(stderr, "Discovery listener ended: %s\n",
                   SystemErrorMessage(waited.error).c_str());
      return;
    }
    // The stop signal ends the loop without reading datagrams that are still queued.
    if (waited.end == WaitEnd::Woken) return;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_DONTWAIT matters even after the wait: Linux may report a datagram as readable and then
    // discard it for a bad checksum, and a blocking read would no longer notice stop_.
    const ssize_t received = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A length of 0 is a valid empty datagram and is passed on.
    if (received < 0 || from.sin_family != AF_INET) continue;
    Ipv4Bytes sender;
    std::memcpy(sender.data(), &from.sin_addr.s_addr, sender.size());
    try {
      // The buffer is reused for the next datagram, so the bytes are good only during the call.
      // Exceptions are caught here because one that left the thread function would end the
      // program.
      receiver(buffer.data(), static_cast<std::size_t>(received), sender);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Discovery datagram dropped: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "Discovery datagram dropped\n");
    }
  }
}

void UdpDiscoverySocket::SendProbe(const std::vector<std::uint8_t>& datagram) {
  if (!socket_) throw SocketError("Could not send the probe", EBADF);
  const std::vector<HostIPv4Interface> interfaces = UpIpv4Interfaces();
  if (interfaces.empty()) throw SocketError("Could not send the probe", ENETUNREACH);
  BroadcastPermission permission(socket_.get());
  int firstError = 0;
  // Every network gets its probe even when one of them refuses it.
  for (const HostIPv4Interface& interface : interfaces) {
    const int error = SendOnInterface(socket_.get(), datagram, port_, interface);
    // Keeps the first failure: results of 0, ENETDOWN and EPERM lead to ENETDOWN being thrown
    // after all three sends.
    if (firstError == 0) firstError = error;
  }
  if (firstError != 0) throw SocketError("Could not send the probe", firstError);
}

void UdpDiscoverySocket::StopListening() {
  // Must not run on the listener's thread, which cannot join itself. The signal is drained only
  // after the join, so that this listener sees it and the next one does not end at once. The
  // descriptor is closed last, as its number could otherwise be reused while the listener still
  // waits on it.
  if (listener_.joinable()) {
    stop_.Signal();
    listener_.join();
    stop_.Drain();
  }
  socket_.reset();
  listening_ = false;
}

}  // namespace platform
