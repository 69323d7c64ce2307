#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tests/support/NetnsRig.h"

namespace testsupport {

// Discovery replies from a crowd of units at once: reply i comes from an address of its own,
// 10.<b>.<10 + i / 250>.<1 + i % 250> with <b> the network's second byte, and names that
// address, as a unit's own reply does. The addresses live on a few sender namespaces of the rig,
// many on each one's link, so that every reply really comes from the address it names. Each
// sender sends on a thread of its own, started with the flood, before the test starts any
// process: the thread sanitizer allows no thread to start after a fork.
class ReplyFlood {
 public:
  // The datagram of reply i, which names address.
  using MakeReply = std::function<std::vector<std::uint8_t>(const std::string& address, int i)>;

  // Makes the senders on the network, with their addresses, and their replies to target's
  // discovery port, each sender's spread evenly over `spread` once it is let go.
  ReplyFlood(NetnsRig& rig, const std::string& network, int secondByte, int replies, int senders,
             const MakeReply& makeReply, const std::string& target,
             std::chrono::milliseconds spread);
  ~ReplyFlood();
  ReplyFlood(const ReplyFlood&) = delete;
  ReplyFlood& operator=(const ReplyFlood&) = delete;

  static std::string Address(int secondByte, int reply);

  // Lets the senders go; returns at once.
  void Start();
  // Waits until every sender is done; the number of replies their sockets took.
  int Wait();

 private:
  struct Reply {
    std::string source;
    std::vector<std::uint8_t> datagram;
  };
  struct Sender {
    platform::FileDescriptor socket;
    std::vector<Reply> replies;
  };

  void Send(const Sender& sender);

  std::string target_;
  std::chrono::milliseconds spread_;
  std::vector<Sender> senders_;
  std::mutex lock_;
  std::condition_variable go_;
  bool started_ = false;
  bool ended_ = false;  // the flood goes without being sent
  int sent_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace testsupport
