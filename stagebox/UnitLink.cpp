/*
 * Runs one TCP connection to a unit through connecting, start-up, traffic, loss and retry, with
 * life holding the state that the timers and socket signals consult. Incoming bytes go through
 * reader to Parsed, which updates atUnit, and ReportChannels passes the news on through report.
 * Outgoing lines go straight to the socket or, while it is behind, through mailbox; both ways pass
 * Record, so that answers can be matched to sets. A failure drops the socket and reports the loss,
 * then either schedules a retry or calls ended.
 */
#include "stagebox/UnitLink.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <algorithm>
#include <cerrno>

#include "platform/SocketErrorText.h"
#include "platform/SocketOptions.h"
#include "platform/SystemError.h"
#include "stagebox/WireText.h"

namespace {

using Clock = std::chrono::steady_clock;

// A unit that vanishes without closing (cable pulled) fails the link within about 10 s:
// keep-alive probes start after 2 s idle, and unacknowledged data gives up after 8 s.
constexpr platform::KeepAlive kKeepAlive{2, 1, 3};
constexpr unsigned kUserTimeoutMs = 8000;

// Qt also parses IPv6 texts, so the protocol is checked as well as the parse.
std::optional<QHostAddress> Ipv4Address(const std::string& text) {
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(text)) ||
      address.protocol() != QAbstractSocket::IPv4Protocol) {
    return std::nullopt;
  }
  return address;
}

// The errno behind the socket's last error. Qt reports a failed read it has no name for as a
// plain network error; errno still holds the system's reason then (a time-out of the
// keep-alive probes, an unreachable host).
int ErrorOf(const QTcpSocket& socket, int errnoAtSignal) {
  const int error = platform::ErrnoOf(socket.error(), socket.errorString());
  // EAGAIN only says that no data was ready, so it is no reason for a failure.
  if (error == EIO && errnoAtSignal != 0 && errnoAtSignal != EAGAIN) return errnoAtSignal;
  return error;
}

}  // namespace

UnitLink::UnitLink(const LinkStart& start, Report reportCall, std::function<void()> endedCall)
    : key(start.key),
      unitAddress(start.unitAddress),
      localAddress(start.localAddress),
      known(start.known),
      autoReconnect(start.autoReconnect),
      life(start.autoReconnect, start.timing),
      report(std::move(reportCall)),
      ended(std::move(endedCall)) {
  // Uses the range known from the start data, so that limits apply before the unit has described
  // itself again.
  atUnit.SetGainRange(known.minGain, known.maxGain);
  for (QTimer* timer : {&connectTimer, &handshakeTimer, &retryTimer, &stallTimer}) {
    timer->setSingleShot(true);
  }
  // Reads connectFailure when it fires, so this timer serves both a real time-out and a connect
  // that could not begin.
  QObject::connect(&connectTimer, &QTimer::timeout, [this] { ConnectFailed(connectFailure); });
  QObject::connect(&handshakeTimer, &QTimer::timeout, [this] { HandshakeOverdue(); });
  QObject::connect(&retryTimer, &QTimer::timeout, [this] { RetryDue(); });
  QObject::connect(&stallTimer, &QTimer::timeout, [this] { Stalled(); });
}

UnitLink::~UnitLink() {
  Stop();
}

// An open link gets the start-up lines again; a link with no attempt under way begins one. The
// timer is checked besides the socket because a connect that could not begin has no socket but
// still has its failure due.
void UnitLink::Start() {
  const bool open = life.Start();
  if (open) {
    WriteStartLines();
  } else if (life.State() == LinkState::Connecting && !socket && !connectTimer.isActive()) {
    retryTimer.stop();
    Connect();
  }
}

// Ends the link silently, with neither a loss report nor ended. The socket is destroyed at once,
// unlike in DropSocket, so this must not run inside one of its signals.
void UnitLink::Stop() {
  life.Stop();
  for (QTimer* timer : {&connectTimer, &handshakeTimer, &retryTimer, &stallTimer}) timer->stop();
  mailbox.Clear();
  if (!socket) return;
  QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
  socket->abort();
  socket.reset();
}

void UnitLink::Connect() {
  const std::optional<QHostAddress> unit = Ipv4Address(unitAddress);
  if (!unit) {
    FailConnectSoon(platform::SystemErrorText("Invalid address " + unitAddress, EINVAL));
    return;
  }
  socket = std::make_unique<QTcpSocket>();
  // A unit is a peer on the show network, never behind a proxy; asking the system for one would
  // cost the connect a lookup on a thread of its own.
  socket->setProxy(QNetworkProxy::NoProxy);
  if (localAddress.size() > 5) {
    const std::optional<QHostAddress> local = Ipv4Address(localAddress);
    if (!local) {
      socket.reset();
      FailConnectSoon(platform::SystemErrorText("Invalid local address " + localAddress, EINVAL));
      return;
    }
    // Port 0 leaves the choice of the local port to the system.
    if (!socket->bind(*local, 0, QAbstractSocket::DontShareAddress)) {
      const std::string reason = platform::SocketErrorText("Bind to " + localAddress, *socket);
      socket.reset();
      FailConnectSoon(reason);
      return;
    }
  }
  QTcpSocket* s = socket.get();
  QObject::connect(s, &QTcpSocket::connected, s, [this] { Connected(); });
  QObject::connect(s, &QTcpSocket::errorOccurred, s, [this] { SocketError(); });
  QObject::connect(s, &QTcpSocket::disconnected, s, [this] { Disconnected(); });
  QObject::connect(s, &QTcpSocket::readyRead, s, [this] { ReadArrived(); });
  QObject::connect(s, &QTcpSocket::bytesWritten, s, [this] {
    stallTimer.stop();  // the unit takes data: the stall limit counts afresh
    MoveWaitingLines();
  });
  // The reason to report if the connect timer fires; a socket error brings its own.
  connectFailure = tio::ConnectFailureText(ETIMEDOUT, "", kConnectTimeout);
  connectTimer.start(kConnectTimeout);
  socket->connectToHost(*unit, kPort);
}

// A connect that cannot begin fails from the event loop, as one that is refused does, so that
// the caller of Start hears of it only afterwards.
void UnitLink::FailConnectSoon(const std::string& reason) {
  connectFailure = reason;
  connectTimer.start(0);
}

void UnitLink::Connected() {
  connectTimer.stop();
  const qintptr descriptor = socket->socketDescriptor();
  socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  platform::SetKeepAlive(descriptor, kKeepAlive);
  platform::SetUserTimeout(descriptor, kUserTimeoutMs);
  // Comes before WriteStartLines, since WriteCommand drops lines while life does not accept
  // writes.
  life.Connected(Clock::now());
  // Leftovers of the previous connection go before the first line is recorded, otherwise new
  // answers would be matched to old sets. The fresh reader likewise starts without a partial line.
  mailbox.Clear();
  unanswered.Clear();
  atUnit.Reset();
  reader.emplace([this](const ParsedReply& reply) { Parsed(reply); });
  WriteStartLines();
  const LinkKey link = key;
  report([link](UnitEvents& events) { events.LinkUp(link); });
  handshakeTimer.start(life.HandshakeLimit());
}

void UnitLink::ConnectFailed(const std::string& reason) {
  // A late timer or signal must not fail an attempt that is already over.
  if (life.State() != LinkState::Connecting) return;
  connectTimer.stop();
  DropSocket();
  const FailureReport failure = life.ConnectFailed(Clock::now());
  if (life.State() != LinkState::Connecting) {
    Fail(failure, reason);
    return;
  }
  // A start came meanwhile: its own attempt follows at once.
  ReportLoss(failure, reason, true);
  Connect();
}

void UnitLink::SocketError() {
  // Saved first, because the calls below may overwrite errno.
  const int errnoAtSignal = errno;
  if (!socket) return;
  if (life.State() == LinkState::Connecting) {
    const int error = ErrorOf(*socket, errnoAtSignal);
    const std::string text =
        error == 0 ? "Connect to " + unitAddress + ": " + socket->errorString().toStdString()
                   : platform::SystemErrorText("Connect to " + unitAddress, error);
    ConnectFailed(tio::ConnectFailureText(error, text, kConnectTimeout));
    return;
  }
  // Once the link is down, a further error of the same outage is not reported again.
  if (!life.AcceptsWrites()) return;
  if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
    Lost({tio::LinkFailure::Kind::Closed, 0});
  } else {
    Lost({tio::LinkFailure::Kind::ReadError, ErrorOf(*socket, errnoAtSignal)});
  }
}

void UnitLink::Disconnected() {
  if (life.AcceptsWrites()) Lost({tio::LinkFailure::Kind::Closed, 0});
}

void UnitLink::ReadArrived() {
  while (socket && socket->bytesAvailable() > 0) {
    const QByteArray bytes = socket->read(socket->bytesAvailable());
    if (!reader->Feed(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
      Lost({tio::LinkFailure::Kind::LineTooLong, 0});
      return;
    }
  }
  // Runs once after the whole read, so several values for one channel in a burst give a single
  // report of its latest state.
  ReportChannels();
}

void UnitLink::Parsed(const ParsedReply& reply) {
  const LinkKey link = key;
  switch (reply.kind) {
    case ParsedReply::Kind::ParamCount:
      // A count of 3 asks for the indexes 0, 1 and 2.
      for (int i = 0; i < reply.count; ++i) WriteCommand(tio::ParamInfoRequest(i));
      break;
    case ParsedReply::Kind::ParamsComplete: {
      life.HandshakeComplete();
      handshakeTimer.stop();
      // From here on Set and ReadBack use the channel count and gain extent that this unit
      // reported.
      known = reader->Parser().Settings();
      atUnit.SetGainRange(known.minGain, known.maxGain);
      // The settings are copied into the call, as events run on the bridge's thread while known
      // can change here.
      report([link, reported = known](UnitEvents& events) { events.UnitReady(link, reported); });
      break;
    }
    case ParsedReply::Kind::MasterPhantom:
      report([link, on = reply.on](UnitEvents& events) { events.MasterPhantomChanged(link, on); });
      break;
    case ParsedReply::Kind::ChannelValue:
      UnitHolds(reply);
      break;
    case ParsedReply::Kind::Answer:
      Answered(reply);
      break;
    case ParsedReply::Kind::Notification:
      if (showMessages) atUnit.Note({UnitNote::Kind::Message, {}, 0, 0, 0, reply.text});
      break;
  }
}

void UnitLink::Answered(const ParsedReply& answer) {
  // An answer that matches no recorded line changes nothing.
  if (const std::optional<SentLine> sent = unanswered.Answered())
    atUnit.Answered(*sent, answer.refused, answer.text);
}

void UnitLink::UnitHolds(const ParsedReply& value) {
  // Checked before the narrowing to int, so that a large number cannot turn into a valid channel.
  if (value.channel >= UnitChannels::kChannels) return;
  const int channel = static_cast<int>(value.channel);
  const int held = static_cast<int>(value.value);
  if (!atUnit.Holds(value.parameter, channel, held, restoreUnitChanges, Clock::now())) return;
  const int console = atUnit.AskedValue(value.parameter, channel);
  // Sends the value as originally asked, and Set limits it to the range again. The value then
  // counts as pending, so the unit's old value is not taken for another change meanwhile.
  Set(channel, value.parameter, console);
  // Added after the Changed note from Holds, so the log tells the change before its undoing.
  atUnit.Note({UnitNote::Kind::Restored, value.parameter, channel, console, held, {}});
}

void UnitLink::ReportChannels() {
  if (!atUnit.HasNews()) return;
  std::vector<ChannelReport> channels;
  atUnit.TakeReports(channels);
  std::vector<UnitNote> notes;
  atUnit.TakeNotes(notes);
  const LinkKey link = key;
  // Channel states go out before the notes, and either is left out when empty.
  if (!channels.empty()) {
    report([link, channels = std::move(channels)](UnitEvents& events) {
      events.ChannelsAtUnit(link, channels);
    });
  }
  if (!notes.empty()) {
    report([link, notes = std::move(notes)](UnitEvents& events) { events.UnitNotes(link, notes); });
  }
}

void UnitLink::HandshakeOverdue() {
  if (life.State() != LinkState::Handshaking) return;
  // Taken before DropSocket, which discards the reader and its record of the replies.
  const std::uint16_t missing =
      reader ? reader->Parser().MissingReplies() : tio::kAllHandshakeReplies;
  const LinkLifecycle::Overdue overdue = life.HandshakeTimedOut(Clock::now());
  // Later attempts in the same outage fail without repeating the list of missing replies.
  if (overdue.firstInOutage) {
    const LinkKey link = key;
    report([link, missing](UnitEvents& events) { events.UnitNotReady(link, missing); });
  }
  DropSocket();
  Fail(overdue.report, tio::NotReadyText(life.HandshakeLimit()));
}

void UnitLink::Stalled() {
  if (!life.AcceptsWrites()) return;
  // Progress at the system's level earns another full limit, measured from the new count.
  if (TookDataSinceStallWatch()) {
    StartStallWatch();
    return;
  }
  Lost({tio::LinkFailure::Kind::SendTimedOut, 0});
}

void UnitLink::RetryDue() {
  if (life.BeginRetryIfDue(Clock::now())) {
    Connect();
  } else {
    // The timer fired before the deadline that life keeps, so the rest of the wait is scheduled.
    ScheduleRetry();
  }
}

void UnitLink::Lost(const tio::LinkFailure& failure) {
  DropSocket();
  Fail(life.Lost(Clock::now()), tio::LinkFailureText(failure));
}

void UnitLink::ReportLoss(FailureReport failure, const std::string& reason, bool retrying) {
  handshakeTimer.stop();
  stallTimer.stop();
  // Lines that waited for the lost connection are not carried over to the next.
  mailbox.Clear();
  const LinkLoss loss{failure == FailureReport::Problem, retrying, reason};
  const LinkKey link = key;
  report([link, loss](UnitEvents& events) { events.UnitLost(link, loss); });
}

void UnitLink::Fail(FailureReport failure, const std::string& reason) {
  ReportLoss(failure, reason, autoReconnect);
  if (autoReconnect) {
    ScheduleRetry();
  } else {
    // Nothing follows this call here, and the callers of Fail return right after it.
    ended();
  }
}

void UnitLink::ScheduleRetry() {
  const std::optional<LinkLifecycle::TimePoint> due = life.NextDeadline();
  if (!due || life.State() != LinkState::Failed) return;
  // Rounded up so that the timer does not fire early: 0.4 ms left becomes 1 ms, where rounding
  // down would give 0. A deadline already past gives a wait of 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
  retryTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

// Called from the socket's own signals too, so the socket goes from the event loop.
void UnitLink::DropSocket() {
  reader.reset();
  if (!socket) return;
  // Without this, abort would emit disconnected and lead back into Disconnected for a loss already
  // being handled.
  QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
  socket->abort();
  // Released first, so that only deleteLater destroys the socket and the member is empty for the
  // next Connect.
  socket.release()->deleteLater();
}

bool UnitLink::Open() const {
  return socket && life.AcceptsWrites();
}

void UnitLink::WriteStartLines() {
  for (const std::string& command : tio::StartupCommands()) WriteCommand(command);
  for (std::string_view request : tio::kDeviceInfoRequests) WriteCommand(request);
}

void UnitLink::WriteCommand(std::string_view command) {
  if (!Open()) return;
  // With older lines waiting, a new one has to queue behind them, or it would overtake them.
  if (MustWait()) {
    mailbox.PostLine(std::string(command));
    MoveWaitingLines();
    return;
  }
  line.clear();
  AppendWireAscii(line, command);
  // Recorded before the line end is added, as are lines taken from the mailbox.
  Record(line);
  line += "\r\n";
  WriteDirect(line);
}

void UnitLink::Set(int channel, tio::TioParameter parameter, int value) {
  // Before the channel count is known it is 0, so the check rejects each channel. A value rejected
  // here does not reach atUnit either.
  if (!Open() || channel < 0 || channel > known.inputs - 1) return;
  // The returned value, limited to the unit's range, is what goes out; atUnit keeps the original
  // ask.
  const int sent = atUnit.Ask(parameter, channel, value);
  const tio::ChannelAddress address = tio::ChannelToXY(known.gainXExtent, channel);
  if (MustWait()) {
    mailbox.PostSet(parameter, channel, address, sent, LinkMailbox::Keep::Newest);
    MoveWaitingLines();
    return;
  }
  tio::BuildSetCommand(line, parameter, address, sent);
  Record(line);
  line += "\r\n";
  WriteDirect(line);
}

void UnitLink::ReadBack(int channels) {
  // With 64 channels requested and 32 inputs at the unit, 32 channels are read, two lines each.
  const int count = std::min({channels, known.inputs, UnitChannels::kChannels});
  for (int c = 0; c < count; ++c) {
    const tio::ChannelAddress address = tio::ChannelToXY(known.gainXExtent, c);
    WriteCommand(tio::GetCommand(tio::kGainAddress, address));
    WriteCommand(tio::GetCommand(tio::kPhantomAddress, address));
  }
}

// Reads the line back from its text, so direct and queued lines are accounted for in the same way.
void UnitLink::Record(std::string_view sentLine) {
  const SentLine sent = ReadSentLine(sentLine, known.gainXExtent);
  const bool wasInStep = !unanswered.OutOfStep();
  unanswered.Sent(sent);
  if (unanswered.OutOfStep()) {
    // Only the step from matched to unmatched clears the waiting sets; later lines find that
    // already done.
    if (wasInStep) atUnit.ForgetUnanswered();
    return;
  }
  atUnit.Written(sent);
}

bool UnitLink::MustWait() {
  if (!mailbox.Empty()) return true;
  if (!Behind()) return false;
  // Hands the system what it will take before deciding, so a socket that only awaited the event
  // loop does not count as behind.
  socket->flush();
  return Behind();
}

void UnitLink::WriteDirect(const std::string& bytes) {
  socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  WatchStall();
}

// What waits goes to the socket in batches while the unit keeps up.
void UnitLink::MoveWaitingLines() {
  if (!Open()) return;
  while (!Behind() && !mailbox.Empty()) {
    batch.clear();
    // The size is tested before each line, so a batch may exceed the limit by its last line but
    // never splits one.
    while (batch.size() < kWriteBatchBytes && mailbox.Take(line)) {
      // Queued lines are recorded only as they leave, so the order of the records is that of the
      // stream.
      Record(line);
      AppendWireAscii(batch, line);
      batch += "\r\n";
    }
    socket->write(batch.data(), static_cast<qint64>(batch.size()));
  }
  WatchStall();
}

// A unit that takes nothing for the stall limit while bytes wait for it is deaf.
void UnitLink::WatchStall() {
  if (socket->bytesToWrite() == 0 && mailbox.Empty()) {
    stallTimer.stop();
  } else if (!stallTimer.isActive()) {
    // A running watch is not restarted, otherwise steady new writes would keep putting off the
    // limit for a unit that takes nothing.
    StartStallWatch();
  }
}

void UnitLink::StartStallWatch() {
  unacknowledgedAtStallWatch = platform::UnacknowledgedBytes(socket->socketDescriptor());
  stallTimer.start(tio::kStallLimit);
}

// The system's queue holds far more than the socket's own and gives room back only in large
// steps, so a unit reading slowly through a long backlog may leave the socket without room for
// longer than the limit: what the unit acknowledged tells that it still takes data.
bool UnitLink::TookDataSinceStallWatch() const {
  if (!socket || !unacknowledgedAtStallWatch) return false;
  const std::optional<qint64> now = platform::UnacknowledgedBytes(socket->socketDescriptor());
  // With 90000 bytes outstanding at the start and 70000 now, the unit took data; an unchanged
  // count, or none available, gives false.
  return now && *now < *unacknowledgedAtStallWatch;
}

void UnitLink::Flush() {
  if (Open()) socket->flush();
  // Asks made by Set leave pending or limited channels behind without any incoming data, so their
  // news is passed on here too.
  ReportChannels();
}

// Looks only at the queues on this side; bytes handed to the system may still be on their way.
// Without a socket only the mailbox counts.
bool UnitLink::Drained() const {
  return mailbox.Empty() && (!socket || socket->bytesToWrite() == 0);
}

bool UnitLink::Behind() const {
  return socket && socket->bytesToWrite() > kBehindBytes;
}
