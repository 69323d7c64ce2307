#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/TcpClient.h"
#include "platform/WindowMessages.h"
#include "stagebox/LinkMessages.h"
#include "stagebox/TioCommands.h"

// Optional blanks, optional sign, digits and nothing else, within 32 bits.
std::optional<std::int32_t> StrictNumber(std::string_view text);
// The strict value when there is one, else the digits after the blanks and sign, unsigned; 0 when
// there are none or they overflow.
std::int32_t LenientNumber(std::string_view text);

// The grammar of a Tio unit's reply and notification lines: turns each line into changes of the
// unit's settings and into notifications (code, lParam).
class ReplyParser {
 public:
  using Notify = std::function<void(platform::WPARAM code, std::uint32_t lParam)>;

  ReplyParser(std::int32_t id, Notify notify);

  // One line as read from the wire, without its line end.
  void HandleLine(std::string_view wireLine);

  std::int32_t ParamCount() const { return paramCount; }
  const UnitSettings& Settings() const { return settings; }
  // The start-up replies (tio::HandshakeReply bits) that have not arrived yet.
  std::uint16_t MissingReplies() const { return tio::kAllHandshakeReplies & ~answered; }

 private:
  void HandleOk(std::string_view rest);
  void HandleParamCount(std::string_view count);
  void HandleParamInfo(std::string_view rest);
  void HandleDescription(std::string_view description);
  void HandleDeviceInfo(std::string_view info);
  void HandleValueLine(std::string_view text);
  void PostChannel(platform::WPARAM code, std::int64_t channel, std::int64_t value);

  std::int32_t paramCount = 0;
  UnitSettings settings;
  std::int32_t entryId;
  Notify notify;
  std::uint16_t answered = 0;
};

// The reader thread of one control connection: reads the unit's lines until asked to stop, the
// connection ends or a read fails, and posts kUnitMessage notifications. It tells its link when
// the unit's parameters are complete and when the link ended under it.
class UnitReader {
 public:
  struct LinkEvents {
    std::function<void()> complete;
    std::function<void()> ended;  // not after Terminate
  };

  UnitReader() = default;
  ~UnitReader();
  UnitReader(const UnitReader&) = delete;
  UnitReader& operator=(const UnitReader&) = delete;

  void Init(platform::TcpClient* sharedConnection, platform::HWND window, std::int32_t cId);
  // Before Start.
  void SetLinkEvents(LinkEvents events);
  void Start();
  // Asks the body to end and wakes a read in progress.
  void Terminate();
  void WaitFor();
  UnitSettings GetSettings() const;
  std::uint16_t MissingReplies() const;

 private:
  void Execute();
  void ReadLines();
  void Post(platform::WPARAM code, platform::LPARAM lParam) const;
  void ReportLinkLost() const;

  platform::TcpClient* connection = nullptr;
  platform::HWND eventWindow = 0;
  std::int32_t entryId = -1;
  LinkEvents linkEvents;
  std::atomic<bool> terminated{false};
  std::thread thread;

  // Guards parser (its settings and progress) between the reader thread and GetSettings and
  // MissingReplies. The link's events are called without it.
  mutable std::mutex settingsLock;
  std::optional<ReplyParser> parser;
  bool completedInLine = false;  // reader thread only
};
