/*
 * Runs one unit's control connection on a thread of its own. Run looks at the state under
 * stateLock and takes one step at a time: connect, fail, give up on a late start-up, write, begin
 * a retry or sleep. Callers' writes go straight to the socket when nothing waits ahead of them,
 * otherwise through the mailbox to that thread. Each connection gets a TioResponse reader, which
 * reports back when the parameters are complete or when it ends. News leaves as window messages,
 * so no caller waits for a connect.
 */
#include "stagebox/uTioHandler.h"

#include "platform/TcpClient.h"
#include "stagebox/LinkFailureText.h"
#include "stagebox/uTioResponse.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kConnectTimeout{platform::TcpClient::kDefaultConnectTimeoutMs};
constexpr std::size_t kWriteBatchBytes = 8192;
// Changes closer together than this after a direct write are left to the link's thread, which
// hands a burst to the socket in few sends.
constexpr auto kBurstGap = std::chrono::microseconds(100);

}  // namespace

TYamahaInterface::TYamahaInterface(const std::string& myBoundIp, bool autoReconnect,
                                   LinkTiming timing)
    : hIp(std::make_unique<platform::TcpClient>()), life(autoReconnect, timing) {
  hIp->SetPort(platform::TcpClient::kDefaultPort);
  hIp->SetBoundIp(myBoundIp);
  hIp->SetConnectTimeout(static_cast<int>(kConnectTimeout.count()));
  hIp->SetOnConnected([this] { CConnected(); });
  // Started last, so that the thread finds the client fully set up; it has nothing to connect
  // until StartInterface.
  linkThread = std::thread(&TYamahaInterface::Run, this);
}

TYamahaInterface::~TYamahaInterface() {
  EndInterface();
}

bool TYamahaInterface::StartInterface(platform::HWND mh, const std::string& deviceIp, int myId) {
  meHaIntern = mh;
  yId = myId;
  {
    std::lock_guard guard(stateLock);
    myIp = deviceIp;
    // Lines queued here before a connection exists are not sent twice: Attempt clears the mailbox
    // and queues them afresh once it has connected.
    if (life.Start()) QueueStartLines();
  }
  stateChanged.notify_one();
  return true;
}

void TYamahaInterface::EndInterface() {
  {
    std::lock_guard guard(stateLock);
    // Stopping comes first, so that Run leaves its loop and Attempt and Fail see it when they lock
    // again. Abort precedes the join because the thread may be inside a connect or a write. The
    // reader is stopped after the join, as until then the thread could still start a new one.
    life.Stop();
  }
  stateChanged.notify_one();
  hIp->Abort();
  if (linkThread.joinable()) linkThread.join();
  StopResponseThread();
  hIp->Disconnect();
}

// Runs one of the two callables under stateLock. True means that the link accepted the write, not
// that the unit got it: a direct write that fails is left to Run, which then fails the link.
template <typename Queue, typename Build>
bool TYamahaInterface::Send(Queue queue, Build buildDirectLine) {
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
    // A thread that is not waiting needs no wake, because it checks for work again under stateLock
    // before it sleeps.
    wake = queued && writerWaiting;
  }
  // The link's thread is woken only for work left to it, so a prompt unit costs it nothing.
  if (wake) stateChanged.notify_one();
  return true;
}

bool TYamahaInterface::SendCommand(const std::string& commandString) {
  return Send([&] { mailbox.PostLine(commandString); },
              [&] {
                directLine.clear();
                AppendWireAscii(directLine, commandString);
              });
}

bool TYamahaInterface::SendSet(tio::TioParameter parameter, int channel,
                               tio::ChannelAddress address, int value) {
  return Send(
      [&] {
        // Only while the unit has not taken the previous write does a change replace the last.
        const bool unitBehind = stalled || !unsentRest.empty();
        mailbox.PostSet(parameter, channel, address, value,
                        unitBehind ? LinkMailbox::Keep::Newest : LinkMailbox::Keep::Every);
      },
      [&] { tio::BuildSetCommand(directLine, parameter, address, value); });
}

// A direct write must not overtake anything: not a batch being written without the lock, not the
// rest of a cut line, not a queued line. With the gap of 100 microseconds, a change 40 after a
// direct write is queued.
bool TYamahaInterface::CanWriteDirectly(Clock::time_point now) const {
  return !writing && !writeFailed && unsentRest.empty() && mailbox.Empty() &&
         now - lastDirectWrite >= kBurstGap;
}

bool TYamahaInterface::WriteDirectly(Clock::time_point now) {
  directLine += "\r\n";
  lastDirectWrite = now;
  const long taken = hIp->TryWrite(directLine);
  if (taken < 0) {
    // The caller's thread just sets the flag; Run does the failing, which has to wait for the
    // reader.
    writeFailed = true;
    return false;
  }
  if (static_cast<std::size_t>(taken) == directLine.size()) return true;
  // If the socket takes 5 of 12 bytes, the other 7 stay here and go out before any new line.
  unsentRest.assign(directLine, static_cast<std::size_t>(taken));
  return false;
}

TYI_SETTINGS TYamahaInterface::GetSettings(int) {
  std::lock_guard guard(stateLock);
  if (responseThread) return responseThread->GetSettings();
  // Without a reader nothing is known, and -1 inputs say so.
  TYI_SETTINGS settings;
  settings.inputs = -1;
  settings.outputs = -1;
  return settings;
}

LinkState TYamahaInterface::State() const {
  std::lock_guard guard(stateLock);
  return life.State();
}

bool TYamahaInterface::TriesToConnect() const {
  std::lock_guard guard(stateLock);
  return life.TriesToConnect();
}

bool TYamahaInterface::WritePending() const {
  std::lock_guard guard(stateLock);
  return stalled;
}

std::string TYamahaInterface::ProblemReason() const {
  std::lock_guard guard(stateLock);
  return problemReason;
}

void TYamahaInterface::TioProblem() {
  Post(YI_DEVICE_PROBLEM, yId);
}

void TYamahaInterface::Post(platform::WPARAM code, platform::LPARAM lParam) const {
  platform::PostMessageW(meHaIntern, WM_YI_MESSAGE, code, lParam);
}

void TYamahaInterface::Run() {
  std::unique_lock lock(stateLock);
  std::string bytes;
  // The lock is held except while sleeping and inside the steps that release it, so each round
  // reads the state anew. A lost connection is handled before more is written to it, and a wake
  // without cause does no harm.
  while (life.State() != LinkState::Stopping) {
    const auto now = Clock::now();
    if (life.State() == LinkState::Connecting) {
      Attempt(lock);
    } else if (life.AcceptsWrites() && (readerEnded || writeFailed)) {
      Fail(lock, life.Lost(now), tio::LinkFailureText(hIp->Failure()));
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

void TYamahaInterface::Attempt(std::unique_lock<std::mutex>& lock) {
  // Copied under the lock, since StartInterface may change the address while the connect runs.
  const std::string host = myIp;
  readerEnded = false;
  writeFailed = false;
  unsentRest.clear();
  lock.unlock();
  // The reader of an earlier connection must be gone before its socket is replaced.
  StopResponseThread();
  hIp->SetHost(host);
  bool connected = false;
  try {
    connected = hIp->Connect() && hIp->Connected();
  } catch (...) {
    connected = false;
  }
  const std::string failure =
      connected ? std::string()
                : tio::ConnectFailureText(hIp->LastErrorCode(), hIp->LastError(), kConnectTimeout);
  lock.lock();
  if (life.State() != LinkState::Connecting) return;  // stopped meanwhile
  if (!connected) {
    Report(life.ConnectFailed(Clock::now()), failure);
    return;
  }
  life.Connected(Clock::now());
  // Whatever waited from before is dropped, so the unit gets the start-up commands first. While
  // they are queued, CanWriteDirectly holds direct writes back.
  mailbox.Clear();
  QueueStartLines();
  Post(YI_LINK_CONNECTED, yId);
}

void TYamahaInterface::QueueStartLines() {
  for (const std::string& command : tio::StartupCommands()) mailbox.PostLine(command);
  for (std::string_view request : tio::kDeviceInfoRequests) mailbox.PostLine(std::string(request));
}

bool TYamahaInterface::TakeNextWrite(std::string& bytes) {
  // The rest of a cut line has to lead, or its end would land inside another line. The size is
  // tested before a line is added, so a batch may pass the limit by one line: 8190 bytes plus a
  // line of 22 make 8212.
  bytes = std::move(unsentRest);
  unsentRest.clear();
  // A unit that takes its writes slowly gets what waits in few sends, each line still whole.
  while (bytes.size() < kWriteBatchBytes && mailbox.Take(takenLine)) {
    AppendWireAscii(bytes, takenLine);
    bytes += "\r\n";
  }
  return !bytes.empty();
}

void TYamahaInterface::WriteNext(std::unique_lock<std::mutex>& lock, std::string& bytes) {
  // Set before the lock is released, so that callers queue their writes instead of mixing them
  // into this one.
  writing = true;
  lock.unlock();
  const long taken = hIp->TryWrite(bytes);
  bool written = taken == static_cast<long>(bytes.size());
  if (taken >= 0 && !written) {
    lock.lock();
    // From here until the rest is written, SendSet keeps just the newest value of a waiting
    // change.
    stalled = true;
    lock.unlock();
    // A write that the unit does not take within the send time-out fails the link.
    written = hIp->WriteLine(std::string_view(bytes).substr(static_cast<std::size_t>(taken)));
  }
  lock.lock();
  writing = false;
  stalled = false;
  if (!written && life.AcceptsWrites())
    Fail(lock, life.Lost(Clock::now()), tio::LinkFailureText(hIp->Failure()));
}

void TYamahaInterface::HandshakeOverdue(std::unique_lock<std::mutex>& lock) {
  // Read before Fail, which removes the reader. With no reader, all replies count as missing.
  const std::uint16_t missing =
      responseThread ? responseThread->MissingReplies() : tio::kAllHandshakeReplies;
  const LinkLifecycle::Overdue overdue = life.HandshakeTimedOut(Clock::now());
  if (overdue.firstInOutage) {
    Post(YI_NOT_READY, static_cast<platform::LPARAM>(PackNotReady(yId, missing)));
  }
  Fail(lock, overdue.report, tio::NotReadyText(life.HandshakeLimit()));
}

void TYamahaInterface::Fail(std::unique_lock<std::mutex>& lock, FailureReport report,
                            const std::string& reason) {
  mailbox.Clear();
  unsentRest.clear();
  // Released because StopResponseThread locks it again and waits for the reader, whose callbacks
  // need it as well.
  lock.unlock();
  StopResponseThread();
  hIp->Disconnect();
  lock.lock();
  // A link stopped meanwhile (a scan empties the table) must not report: its id may already name
  // another unit.
  if (life.State() != LinkState::Stopping) Report(report, reason);
}

void TYamahaInterface::Report(FailureReport report, const std::string& reason) {
  if (report == FailureReport::Problem) {
    // Stored before the message is posted, so that its receiver finds the reason through
    // ProblemReason. A repeated failure in the same outage posts YI_LINK_DOWN and leaves the
    // stored reason as it was.
    problemReason = reason;
    TioProblem();
  } else {
    Post(YI_LINK_DOWN, yId);
  }
}

// Takes stateLock, which Attempt has released around Connect. The reader is set up with its
// callbacks before it starts, so that neither event can be missed.
void TYamahaInterface::CConnected() {
  auto reader = std::make_unique<TioResponse>();
  reader->Init(hIp.get(), meHaIntern, yId);
  reader->SetLinkEvents({[this] { OnParamsComplete(); }, [this] { OnReaderEnded(); }});
  reader->Start();
  std::lock_guard guard(stateLock);
  responseThread = std::move(reader);
}

void TYamahaInterface::StopResponseThread() {
  std::unique_ptr<TioResponse> reader;
  {
    std::lock_guard guard(stateLock);
    // Moving the reader out under the lock leaves a null pointer for GetSettings and for a second
    // stop; the wait then runs without the lock.
    reader = std::move(responseThread);
  }
  if (!reader) return;
  reader->Terminate();
  reader->WaitFor();
}

void TYamahaInterface::OnParamsComplete() {
  std::lock_guard guard(stateLock);
  // Needs no wake: if Run sleeps until the old deadline, it looks at the state again then.
  life.HandshakeComplete();
}

void TYamahaInterface::OnReaderEnded() {
  {
    std::lock_guard guard(stateLock);
    readerEnded = true;
  }
  // Run must wake to fail the link; the reader cannot do so itself, because Fail waits for the
  // reader to end.
  stateChanged.notify_one();
}
