/*
 * Sends many prepared replies to one target from many source addresses, spread over a given time.
 * The constructor does the slow work: it shares the replies among sender nodes, gives each node
 * its addresses and a socket, and starts one thread per sender. The threads sleep until Start;
 * Wait then joins them and returns how many datagrams were sent.
 */
#include "tests/support/ReplyFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/Command.h"

namespace testsupport {
namespace {

constexpr std::uint16_t kDiscoveryPort = 54330;

in_addr Ipv4(const std::string& dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted.c_str(), &address);
  return address;
}

// One datagram from one of the socket's namespace's own addresses.
bool SendFrom(int fd, const std::vector<std::uint8_t>& datagram, const std::string& source,
              const sockaddr_in& destination) {
  iovec payload{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&destination);
  message.msg_namelen = sizeof destination;
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // CMSG_FIRSTHDR looks at msg_control and msg_controllen, so both have to be set before this.
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // The source is chosen per datagram, so one socket can speak for all of its node's addresses
  // without a bind for each.
  info.ipi_spec_dst = Ipv4(source);
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  return sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(datagram.size());
}

void AddAddresses(const std::string& node, const std::string& link,
                  const std::vector<std::string>& cidrs) {
  const std::string batch =
      "/tmp/vorenta-flood-" + std::to_string(getpid()) + "-" + node + ".batch";
  {
    std::ofstream file(batch);
    for (const std::string& cidr : cidrs) file << "address add " << cidr << " dev " << link << "\n";
  }
  const CommandResult added = RunCommand({"ip", "-n", node, "-batch", batch});
  std::remove(batch.c_str());
  if (added.status != 0) throw std::runtime_error("adding the flood's addresses: " + added.output);
}

}  // namespace

ReplyFlood::ReplyFlood(NetnsRig& rig, const std::string& network, int secondByte, int replies,
                       int senders, const MakeReply& makeReply, const std::string& target,
                       std::chrono::milliseconds spread)
    : target_(target), spread_(spread) {
  const std::string mask = "/16";
  // The second bound keeps every sender at one reply or more, which Send relies on when it divides
  // by their number.
  for (int s = 0; s < senders && s < replies; ++s) {
    Sender& sender = senders_.emplace_back();
    std::vector<std::string> more;
    // Replies are dealt out in turn: with 5 replies and 2 senders, the first takes 0, 2 and 4, the
    // second 1 and 3.
    for (int i = s; i < replies; i += senders) {
      const std::string address = Address(secondByte, i);
      sender.replies.push_back({address, makeReply(address, i)});
      if (i != s) more.push_back(address + mask);
    }
    const std::string node = rig.AddNode();
    const std::string link = rig.Connect(node, network, Address(secondByte, s) + mask);
    AddAddresses(node, link, more);
    // A socket belongs to the namespace it was made in, so the sending thread need not enter the
    // node itself.
    ScopedNetns inSender(node);
    sender.socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sender.socket) throw std::runtime_error("no socket for a flood sender");
  }
  // Started only after the loop, once senders_ has stopped growing, because each thread keeps a
  // reference into it.
  for (const Sender& sender : senders_) threads_.emplace_back([this, &sender] { Send(sender); });
}

ReplyFlood::~ReplyFlood() {
  {
    std::lock_guard guard(lock_);
    // Releases threads that were never started, and they send nothing. Threads already sending
    // finish their replies before the join returns.
    ended_ = true;
  }
  go_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::string ReplyFlood::Address(int secondByte, int reply) {
  return "10." + std::to_string(secondByte) + "." + std::to_string(10 + reply / 250) + "." +
         std::to_string(1 + reply % 250);
}

void ReplyFlood::Start() {
  {
    std::lock_guard guard(lock_);
    started_ = true;
  }
  go_.notify_all();
}

int ReplyFlood::Wait() {
  // Start must have been called, or the threads never wake and this blocks. Clearing the list
  // keeps the destructor from joining them again.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard guard(lock_);
  return sent_;
}

void ReplyFlood::Send(const Sender& sender) {
  {
    std::unique_lock guard(lock_);
    go_.wait(guard, [&] { return started_ || ended_; });
    if (!started_) return;
  }
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(kDiscoveryPort);
  destination.sin_addr = Ipv4(target_);
  // A spread of 1000 ms over 4 replies gives a gap of 250 ms. Each sender covers the whole spread,
  // in parallel with the others.
  const auto gap = spread_ / static_cast<int>(sender.replies.size());
  auto next = std::chrono::steady_clock::now();
  int sent = 0;
  for (const Reply& reply : sender.replies) {
    if (SendFrom(sender.socket.get(), reply.datagram, reply.source, destination)) ++sent;
    next += gap;
    // Sleeping until a fixed point in time keeps the pace, since the time spent sending does not
    // add up.
    std::this_thread::sleep_until(next);
  }
  std::lock_guard guard(lock_);
  sent_ += sent;
}

}  // namespace testsupport
