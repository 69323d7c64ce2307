#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stagebox/TioCommands.h"
#include "stagebox/UnitInfo.h"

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
// at a time; the others wait in turn. Lives on the thread whose event loop runs the connections.
class UnitIdentityQueries {
 public:
  static constexpr std::size_t kAtOnce = 4;
  static constexpr std::chrono::milliseconds kAnswerWait{3000};
  // The replies that say who a unit is.
  static constexpr std::uint16_t kIdentityReplies = tio::kReplyDeviceId | tio::kReplyInputs |
                                                    tio::kReplyOutputs | tio::kReplyCategory |
                                                    tio::kReplyDeviceName;

  // Called for every query that was not cancelled, from the event loop.
  using Answered = std::function<void(const IdentityRequest&, const IdentityAnswer&)>;

  explicit UnitIdentityQueries(Answered answered);
  ~UnitIdentityQueries();
  UnitIdentityQueries(const UnitIdentityQueries&) = delete;
  UnitIdentityQueries& operator=(const UnitIdentityQueries&) = delete;

  void Ask(IdentityRequest request);
  // Drops the waiting queries and ends those in progress at once, without their answers.
  void CancelAll();

 private:
  class Query;
  struct Running {
    std::uint64_t number;
    std::unique_ptr<Query> query;
  };

  void StartWaiting();
  void Finished(std::uint64_t number, const IdentityRequest& request, const IdentityAnswer& answer);
  // A query ends inside its own socket's signals, so it is destroyed from a posted call.
  void Retire(std::vector<Running>::iterator query);

  Answered answered;
  std::deque<IdentityRequest> waiting;
  std::vector<Running> running;
  std::vector<std::unique_ptr<Query>> finished;
  std::uint64_t nextNumber = 0;
  std::uint64_t cancellations = 0;  // an answer posted before a cancel is dropped
  QObject context;
};
