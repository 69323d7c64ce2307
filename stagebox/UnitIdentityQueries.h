#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "stagebox/LinkMessages.h"
#include "stagebox/TioCommands.h"

namespace platform {
class TcpClient;
}

struct IdentityRequest {
  int id = -1;             // the device table entry of the unit
  std::uint64_t scan = 0;  // the table as it was asked, so that an answer for a gone entry is known
  std::string address;
};

enum class IdentityOutcome { Answered, NoAnswer, NoConnection };

struct IdentityAnswer {
  IdentityOutcome outcome = IdentityOutcome::NoConnection;
  UnitSettings settings;      // what the unit said about itself, whole only when Answered
  std::uint16_t missing = 0;  // NoAnswer: the replies that did not come (tio::HandshakeReply bits)
  std::string error;          // NoConnection: why
};

// Asks units who they are without keeping them: one short control connection each, with the
// start-up lines and information requests that a link sends, read until the unit's device
// information is complete or kAnswerWait has passed, then closed. At most kAtOnce connections run
// at a time, each on a thread of its own that ends when nothing waits; the others wait in turn.
class UnitIdentityQueries {
 public:
  static constexpr std::size_t kAtOnce = 4;
  static constexpr std::chrono::milliseconds kAnswerWait{3000};
  // The replies that say who a unit is.
  static constexpr std::uint16_t kIdentityReplies = tio::kReplyDeviceId | tio::kReplyInputs |
                                                    tio::kReplyOutputs | tio::kReplyCategory |
                                                    tio::kReplyDeviceName;

  // Called on a query's thread for every query that was not cancelled.
  using Answered = std::function<void(const IdentityRequest&, const IdentityAnswer&)>;

  explicit UnitIdentityQueries(Answered answered);
  ~UnitIdentityQueries();
  UnitIdentityQueries(const UnitIdentityQueries&) = delete;
  UnitIdentityQueries& operator=(const UnitIdentityQueries&) = delete;

  void Ask(IdentityRequest request);
  // Drops the waiting queries and ends those in progress at once, without their answers.
  void CancelAll();
  // CancelAll, and returns once every query's thread has ended; nothing is asked afterwards.
  void Stop();

 private:
  struct Worker {
    std::thread thread;
    bool busy = false;
    platform::TcpClient* client = nullptr;  // the connection of the query in progress
    bool cancelled = false;
  };

  void Work(Worker& worker);
  void CancelLocked();
  static IdentityAnswer Query(platform::TcpClient& client, const std::string& address);

  Answered answered;
  // Guards every field below and the workers' fields but their threads' joins in Stop.
  std::mutex lock;
  std::deque<IdentityRequest> waiting;
  std::array<Worker, kAtOnce> workers;
  bool stopped = false;
};
