#include "stagebox/UnitIdentityQueries.h"

#include <exception>

#include "platform/TcpClient.h"
#include "stagebox/ReplyParser.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string StartLines() {
  std::string lines;
  auto append = [&](std::string_view line) {
    AppendWireAscii(lines, line);
    lines += "\r\n";
  };
  for (const std::string& command : tio::StartupCommands()) append(command);
  for (std::string_view request : tio::kDeviceInfoRequests) append(request);
  return lines;
}

void ReadIdentity(platform::TcpClient& client, ReplyParser& parser) {
  const auto deadline = Clock::now() + UnitIdentityQueries::kAnswerWait;
  std::string line;
  while ((parser.MissingReplies() & UnitIdentityQueries::kIdentityReplies) != 0) {
    const int remaining = platform::RemainingMs(deadline);
    if (remaining == 0 || client.ReadLn(line, remaining) != platform::ReadStatus::Line) return;
    parser.HandleLine(line);
  }
}

}  // namespace

UnitIdentityQueries::UnitIdentityQueries(Answered answeredHandler)
    : answered(std::move(answeredHandler)) {}

UnitIdentityQueries::~UnitIdentityQueries() {
  Stop();
}

void UnitIdentityQueries::Ask(IdentityRequest request) {
  std::lock_guard guard(lock);
  if (stopped) return;
  waiting.push_back(std::move(request));
  for (Worker& worker : workers) {
    if (worker.busy) continue;
    // An idle worker's thread has left its loop and only returns: the join is at once.
    if (worker.thread.joinable()) worker.thread.join();
    worker.busy = true;
    worker.thread = std::thread(&UnitIdentityQueries::Work, this, std::ref(worker));
    return;
  }
}

void UnitIdentityQueries::CancelAll() {
  std::lock_guard guard(lock);
  CancelLocked();
}

void UnitIdentityQueries::CancelLocked() {
  waiting.clear();
  for (Worker& worker : workers) {
    if (worker.client == nullptr) continue;
    worker.cancelled = true;
    worker.client->Abort();
  }
}

void UnitIdentityQueries::Stop() {
  {
    std::lock_guard guard(lock);
    stopped = true;
    CancelLocked();
  }
  for (Worker& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void UnitIdentityQueries::Work(Worker& worker) {
  std::unique_lock guard(lock);
  while (!waiting.empty() && !stopped) {
    const IdentityRequest request = std::move(waiting.front());
    waiting.pop_front();
    platform::TcpClient client;
    worker.client = &client;
    worker.cancelled = false;
    guard.unlock();
    const IdentityAnswer answer = Query(client, request.address);
    guard.lock();
    worker.client = nullptr;
    if (worker.cancelled) continue;
    guard.unlock();
    answered(request, answer);
    guard.lock();
  }
  worker.busy = false;
}

IdentityAnswer UnitIdentityQueries::Query(platform::TcpClient& client, const std::string& address) {
  IdentityAnswer answer;
  try {
    client.SetHost(address);
    client.SetPort(platform::TcpClient::kDefaultPort);
    client.SetConnectTimeout(platform::TcpClient::kDefaultConnectTimeoutMs);
    if (!client.Connect()) {
      answer.error = client.LastError();
      return answer;
    }
    ReplyParser parser(0, [](platform::WPARAM, std::uint32_t) {});
    if (client.WriteLine(StartLines())) ReadIdentity(client, parser);
    client.Disconnect();
    answer.missing = parser.MissingReplies() & kIdentityReplies;
    answer.outcome = answer.missing == 0 ? IdentityOutcome::Answered : IdentityOutcome::NoAnswer;
    answer.settings = parser.Settings();
  } catch (const std::exception& error) {
    answer.outcome = IdentityOutcome::NoConnection;
    answer.error = error.what();
  }
  return answer;
}
