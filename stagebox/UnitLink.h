#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "stagebox/LinkFailureText.h"
#include "stagebox/LinkLifecycle.h"
#include "stagebox/LinkMailbox.h"
#include "stagebox/SentLines.h"
#include "stagebox/TioCommands.h"
#include "stagebox/UnitChannels.h"
#include "stagebox/UnitEvents.h"
#include "stagebox/UnitLinks.h"
#include "stagebox/UnitReader.h"

// The control connection to one Tio unit (TCP port 49280), its reader, its writes and its
// reconnects, all on the thread whose event loop runs it. Nothing in it waits: every delay is a
// timer, every socket call returns at once.
class UnitLink {
 public:
  static constexpr quint16 kPort = 49280;
  static constexpr std::chrono::milliseconds kConnectTimeout{2000};
  // Beyond this many bytes the unit has not taken, changes wait in the mailbox, newest only.
  static constexpr qint64 kBehindBytes = 16384;
  static constexpr std::size_t kWriteBatchBytes = 8192;

  // report runs a call on the events from the event loop, dropped once the link is stopped;
  // ended asks the owner to let the link go (a failure without reconnect).
  using Report = std::function<void(std::function<void(UnitEvents&)>)>;
  UnitLink(const LinkStart& start, Report report, std::function<void()> ended);
  ~UnitLink();
  UnitLink(const UnitLink&) = delete;
  UnitLink& operator=(const UnitLink&) = delete;

  // A start from the user: connects when there is no connection, else writes the start-up lines
  // and information requests again on it.
  void Start();
  // For good: timers stopped, the connection closed at once.
  void Stop();
  void Set(int channel, tio::TioParameter parameter, int value);
  // A "get" of the gain and +48V of each of the first `channels` inputs, after a push.
  void ReadBack(int channels);
  // A change made at the unit gets the bridge's value back at once, or is only reported.
  void RestoreUnitChanges(bool on) { restoreUnitChanges = on; }
  // Every notification of the unit is reported, for the log.
  void ShowMessages(bool on) { showMessages = on; }
  // Writes what waits, and reports what changed at the unit since the last report.
  void Flush();
  bool Drained() const;
  bool Behind() const;

 private:
  void Connect();
  void FailConnectSoon(const std::string& reason);
  void Connected();
  void ConnectFailed(const std::string& reason);
  void SocketError();
  void Disconnected();
  void ReadArrived();
  void Parsed(const ParsedReply& reply);
  void Answered(const ParsedReply& answer);
  void UnitHolds(const ParsedReply& value);
  void ReportChannels();
  void HandshakeOverdue();
  void Stalled();
  void RetryDue();
  void Lost(const tio::LinkFailure& failure);
  void ReportLoss(FailureReport failure, const std::string& reason, bool retrying);
  void Fail(FailureReport failure, const std::string& reason);
  void ScheduleRetry();
  void DropSocket();

  void WriteStartLines();
  void WriteCommand(std::string_view command);
  // Whether a change must wait in the mailbox: lines wait there already, or the unit has not
  // taken kBehindBytes even once the socket handed what it holds to the system.
  bool MustWait();
  void WriteDirect(const std::string& bytes);
  // Every line that goes to the socket, so that its answer finds it.
  void Record(std::string_view sentLine);
  void MoveWaitingLines();
  void WatchStall();
  void StartStallWatch();
  bool TookDataSinceStallWatch() const;
  bool Open() const;

  LinkKey key;
  std::string unitAddress;
  std::string localAddress;
  UnitSettings known;
  bool autoReconnect;
  LinkLifecycle life;
  LinkMailbox mailbox;
  SentLines unanswered;
  UnitChannels atUnit;
  bool restoreUnitChanges = false;
  bool showMessages = false;
  Report report;
  std::function<void()> ended;
  std::unique_ptr<QTcpSocket> socket;
  std::optional<UnitReader> reader;
  std::string connectFailure;
  std::string line;   // reused, so that a change allocates nothing
  std::string batch;  // reused for the mailbox's lines
  QTimer connectTimer;
  QTimer handshakeTimer;
  QTimer retryTimer;
  QTimer stallTimer;
  std::optional<qint64> unacknowledgedAtStallWatch;
};
