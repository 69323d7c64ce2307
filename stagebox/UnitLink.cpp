#include "stagebox/UnitLink.h"

#include "platform/TcpClient.h"
#include "stagebox/LinkFailureText.h"
#include "stagebox/ReplyParser.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kConnectTimeout{platform::TcpClient::kDefaultConnectTimeoutMs};
constexpr std::size_t kWriteBatchBytes = 8192;
// Changes closer together than this after a direct write are left to the link's thread, which
// hands a burst to the socket in few sends.
constexpr auto kBurstGap = std::chrono::microseconds(100);

}  // namespace

UnitLink::UnitLink(const std::string& localAddress, bool autoReconnect, LinkTiming timing)
    : connection(std::make_unique<platform::TcpClient>()), life(autoReconnect, timing) {
  connection->SetPort(platform::TcpClient::kDefaultPort);
  connection->SetBoundIp(localAddress);
  connection->SetConnectTimeout(static_cast<int>(kConnectTimeout.count()));
  connection->SetOnConnected([this] { StartReader(); });
  linkThread = std::thread(&UnitLink::Run, this);
}

UnitLink::~UnitLink() {
  Stop();
}

bool UnitLink::Start(platform::HWND mh, const std::string& deviceIp, int id) {
  eventWindow = mh;
  entryId = id;
  {
    std::lock_guard guard(stateLock);
    unitAddress = deviceIp;
    if (life.Start()) QueueStartLines();
  }
  stateChanged.notify_one();
  return true;
}

void UnitLink::Stop() {
  {
    std::lock_guard guard(stateLock);
    life.Stop();
  }
  stateChanged.notify_one();
  connection->Abort();
  if (linkThread.joinable()) linkThread.join();
  StopReader();
  connection->Disconnect();
}

template <typename Queue, typename Build>
bool UnitLink::Send(Queue queue, Build buildDirectLine) {
  bool wake;
  {
    std::lock_guard guard(stateLock);
    if (!life.AcceptsWrites()) return false;
    const Clock::time_point now = Clock::now();
    bool queued = !CanWriteDirectly(now);
    if (queued) {
      queue();
    } else {
      buildDirectLine();
      queued = !WriteDirectly(now);
    }
    wake = queued && writerWaiting;
  }
  // The link's thread is woken only for work left to it, so a prompt unit costs it nothing.
  if (wake) stateChanged.notify_one();
  return true;
}

bool UnitLink::SendCommand(const std::string& commandString) {
  return Send([&] { mailbox.PostLine(commandString); },
              [&] {
                directLine.clear();
                AppendWireAscii(directLine, commandString);
              });
}

bool UnitLink::SendSet(tio::TioParameter parameter, int channel, tio::ChannelAddress address,
                       int value) {
  return Send(
      [&] {
        // Only while the unit has not taken the previous write does a change replace the last.
        const bool unitBehind = stalled || !unsentRest.empty();
        mailbox.PostSet(parameter, channel, address, value,
                        unitBehind ? LinkMailbox::Keep::Newest : LinkMailbox::Keep::Every);
      },
      [&] { tio::BuildSetCommand(directLine, parameter, address, value); });
}

bool UnitLink::CanWriteDirectly(Clock::time_point now) const {
  return !writing && !writeFailed && unsentRest.empty() && mailbox.Empty() &&
         now - lastDirectWrite >= kBurstGap;
}

bool UnitLink::WriteDirectly(Clock::time_point now) {
  directLine += "\r\n";
  lastDirectWrite = now;
  const long taken = connection->TryWrite(directLine);
  if (taken < 0) {
    writeFailed = true;
    return false;
  }
  if (static_cast<std::size_t>(taken) == directLine.size()) return true;
  unsentRest.assign(directLine, static_cast<std::size_t>(taken));
  return false;
}

UnitSettings UnitLink::GetSettings(int) {
  std::lock_guard guard(stateLock);
  if (currentReader) return currentReader->GetSettings();
  UnitSettings settings;
  settings.inputs = -1;
  settings.outputs = -1;
  return settings;
}

LinkState UnitLink::State() const {
  std::lock_guard guard(stateLock);
  return life.State();
}

bool UnitLink::TriesToConnect() const {
  std::lock_guard guard(stateLock);
  return life.TriesToConnect();
}

bool UnitLink::WritePending() const {
  std::lock_guard guard(stateLock);
  return stalled;
}

std::string UnitLink::ProblemReason() const {
  std::lock_guard guard(stateLock);
  return problemReason;
}

void UnitLink::ReportProblem() {
  Post(kUnitProblem, entryId);
}

void UnitLink::Post(platform::WPARAM code, platform::LPARAM lParam) const {
  platform::PostMessageW(eventWindow, kUnitMessage, code, lParam);
}

void UnitLink::Run() {
  std::unique_lock lock(stateLock);
  std::string bytes;
  while (life.State() != LinkState::Stopping) {
    const auto now = Clock::now();
    if (life.State() == LinkState::Connecting) {
      Attempt(lock);
    } else if (life.AcceptsWrites() && (readerEnded || writeFailed)) {
      Fail(lock, life.Lost(now), tio::LinkFailureText(connection->Failure()));
    } else if (life.HandshakeOverdue(now)) {
      HandshakeOverdue(lock);
    } else if (life.AcceptsWrites() && TakeNextWrite(bytes)) {
      WriteNext(lock, bytes);
    } else if (!life.BeginRetryIfDue(now)) {
      const auto deadline = life.NextDeadline();
      writerWaiting = true;
      if (deadline) {
        stateChanged.wait_until(lock, *deadline);
      } else {
        stateChanged.wait(lock);
      }
      writerWaiting = false;
    }
  }
}

void UnitLink::Attempt(std::unique_lock<std::mutex>& lock) {
  const std::string host = unitAddress;
  readerEnded = false;
  writeFailed = false;
  unsentRest.clear();
  lock.unlock();
  // The reader of an earlier connection must be gone before its socket is replaced.
  StopReader();
  connection->SetHost(host);
  bool connected = false;
  try {
    connected = connection->Connect() && connection->Connected();
  } catch (...) {
    connected = false;
  }
  const std::string failure =
      connected ? std::string()
                : tio::ConnectFailureText(connection->LastErrorCode(), connection->LastError(),
                                          kConnectTimeout);
  lock.lock();
  if (life.State() != LinkState::Connecting) return;  // stopped meanwhile
  if (!connected) {
    Report(life.ConnectFailed(Clock::now()), failure);
    return;
  }
  life.Connected(Clock::now());
  mailbox.Clear();
  QueueStartLines();
  Post(kLinkConnected, entryId);
}

void UnitLink::QueueStartLines() {
  for (const std::string& command : tio::StartupCommands()) mailbox.PostLine(command);
  for (std::string_view request : tio::kDeviceInfoRequests) mailbox.PostLine(std::string(request));
}

bool UnitLink::TakeNextWrite(std::string& bytes) {
  bytes = std::move(unsentRest);
  unsentRest.clear();
  // A unit that takes its writes slowly gets what waits in few sends, each line still whole.
  while (bytes.size() < kWriteBatchBytes && mailbox.Take(takenLine)) {
    AppendWireAscii(bytes, takenLine);
    bytes += "\r\n";
  }
  return !bytes.empty();
}

void UnitLink::WriteNext(std::unique_lock<std::mutex>& lock, std::string& bytes) {
  writing = true;
  lock.unlock();
  const long taken = connection->TryWrite(bytes);
  bool written = taken == static_cast<long>(bytes.size());
  if (taken >= 0 && !written) {
    lock.lock();
    stalled = true;
    lock.unlock();
    // A write that the unit does not take within the send time-out fails the link.
    written =
        connection->WriteLine(std::string_view(bytes).substr(static_cast<std::size_t>(taken)));
  }
  lock.lock();
  writing = false;
  stalled = false;
  if (!written && life.AcceptsWrites())
    Fail(lock, life.Lost(Clock::now()), tio::LinkFailureText(connection->Failure()));
}

void UnitLink::HandshakeOverdue(std::unique_lock<std::mutex>& lock) {
  const std::uint16_t missing =
      currentReader ? currentReader->MissingReplies() : tio::kAllHandshakeReplies;
  const LinkLifecycle::Overdue overdue = life.HandshakeTimedOut(Clock::now());
  if (overdue.firstInOutage) {
    Post(kUnitNotReady, static_cast<platform::LPARAM>(PackNotReady(entryId, missing)));
  }
  Fail(lock, overdue.report, tio::NotReadyText(life.HandshakeLimit()));
}

void UnitLink::Fail(std::unique_lock<std::mutex>& lock, FailureReport report,
                    const std::string& reason) {
  mailbox.Clear();
  unsentRest.clear();
  lock.unlock();
  StopReader();
  connection->Disconnect();
  lock.lock();
  // A link stopped meanwhile (a scan empties the table) must not report: its id may already name
  // another unit.
  if (life.State() != LinkState::Stopping) Report(report, reason);
}

void UnitLink::Report(FailureReport report, const std::string& reason) {
  if (report == FailureReport::Problem) {
    problemReason = reason;
    ReportProblem();
  } else {
    Post(kLinkDown, entryId);
  }
}

void UnitLink::StartReader() {
  auto reader = std::make_unique<UnitReader>();
  reader->Init(connection.get(), eventWindow, entryId);
  reader->SetLinkEvents({[this] { OnParamsComplete(); }, [this] { OnReaderEnded(); }});
  reader->Start();
  std::lock_guard guard(stateLock);
  currentReader = std::move(reader);
}

void UnitLink::StopReader() {
  std::unique_ptr<UnitReader> reader;
  {
    std::lock_guard guard(stateLock);
    reader = std::move(currentReader);
  }
  if (!reader) return;
  reader->Terminate();
  reader->WaitFor();
}

void UnitLink::OnParamsComplete() {
  std::lock_guard guard(stateLock);
  life.HandshakeComplete();
}

void UnitLink::OnReaderEnded() {
  {
    std::lock_guard guard(stateLock);
    readerEnded = true;
  }
  stateChanged.notify_one();
}
