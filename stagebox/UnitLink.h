#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/WindowMessages.h"
#include "stagebox/LinkLifecycle.h"
#include "stagebox/LinkMailbox.h"
#include "stagebox/LinkMessages.h"
#include "stagebox/TioCommands.h"

class UnitReader;  // ReplyParser.h
namespace platform {
class TcpClient;
}

// The link to one Tio unit (TCP port 49280): its connect, its writer and its reconnects run on a
// thread of its own, its reader on another. Callers on the window and console threads only hand
// it work, which never waits for the unit; it reports through kUnitMessage.
class UnitLink {
 public:
  explicit UnitLink(const std::string& localAddress, bool autoReconnect = false,
                    LinkTiming timing = {});
  ~UnitLink();
  UnitLink(const UnitLink&) = delete;
  UnitLink& operator=(const UnitLink&) = delete;

  // Connects when there is no connection (a failure arrives as kUnitProblem), else writes
  // the start-up lines and information requests again on it. Returns at once.
  bool Start(platform::HWND mh, const std::string& deviceIp, int id);
  // Ends the link for good: a connect or write in progress ends at once, then the reader stops
  // and the connection closes.
  void Stop();
  // Hands one command line to the writer; false when the link takes no writes now.
  bool SendCommand(const std::string& commandString);
  // A channel change; while it waits for the writer, a newer value replaces it.
  bool SendSet(tio::TioParameter parameter, int channel, tio::ChannelAddress address, int value);
  UnitSettings GetSettings(int id);
  void ReportProblem();
  LinkState State() const;
  bool TriesToConnect() const;
  // The link's thread waits for the unit to take a write.
  bool WritePending() const;
  // Why the link failed when it last posted kUnitProblem.
  std::string ProblemReason() const;

 private:
  void Run();
  void Attempt(std::unique_lock<std::mutex>& lock);
  // Writes at once what buildDirectLine puts in directLine when the link is idle; otherwise
  // queue leaves the change to the link's thread.
  template <typename Queue, typename Build>
  bool Send(Queue queue, Build buildDirectLine);
  bool CanWriteDirectly(std::chrono::steady_clock::time_point now) const;
  // False when the rest is left to the link's thread.
  bool WriteDirectly(std::chrono::steady_clock::time_point now);
  bool TakeNextWrite(std::string& bytes);
  void WriteNext(std::unique_lock<std::mutex>& lock, std::string& bytes);
  void HandshakeOverdue(std::unique_lock<std::mutex>& lock);
  void Fail(std::unique_lock<std::mutex>& lock, FailureReport report, const std::string& reason);
  void Report(FailureReport report, const std::string& reason);
  void QueueStartLines();
  void StartReader();
  void StopReader();
  void OnParamsComplete();
  void OnReaderEnded();
  void Post(platform::WPARAM code, platform::LPARAM lParam) const;

  // Set by Start, read by the link's thread when it posts.
  std::atomic<platform::HWND> eventWindow{0};
  std::atomic<int> entryId{-1};
  // The link's thread alone connects, writes and closes through it; the reader reads.
  std::unique_ptr<platform::TcpClient> connection;

  // Guards every field below but linkThread (the reader guards its own settings). Held for a
  // write only when that write cannot wait; never while connecting or waiting for the reader.
  mutable std::mutex stateLock;
  std::condition_variable stateChanged;
  LinkLifecycle life;
  LinkMailbox mailbox;
  // While the unit takes its writes at once, a change goes straight to the socket from the
  // caller's thread, so that it keeps every line and its order; what the socket does not take
  // at once is left to the link's thread, the rest of a line first.
  std::string directLine;  // reused, so that a change allocates nothing
  std::string unsentRest;
  std::string takenLine;  // reused, so that a batch allocates nothing per line
  std::chrono::steady_clock::time_point lastDirectWrite{};
  bool writing = false;  // the link's thread writes outside the lock
  bool stalled = false;  // and the unit has not taken all of it
  bool writeFailed = false;
  bool writerWaiting = false;
  std::string unitAddress;
  std::string problemReason;
  bool readerEnded = false;
  std::unique_ptr<UnitReader> currentReader;

  std::thread linkThread;
};
