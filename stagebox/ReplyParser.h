#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "stagebox/TioCommands.h"
#include "stagebox/UnitInfo.h"

// Optional blanks, optional sign, digits and nothing else, within 32 bits.
std::optional<std::int32_t> StrictNumber(std::string_view text);
// The strict value when there is one, else the digits after the blanks and sign, unsigned; 0 when
// there are none or they overflow.
std::int32_t LenientNumber(std::string_view text);

// What one line of a unit told, beyond the settings the parser keeps.
struct ParsedReply {
  // Answer: every "OK" or "ERROR" line, after what it told; Notification: every "NOTIFY" line,
  // before what it told.
  enum class Kind { ParamCount, ParamsComplete, MasterPhantom, ChannelValue, Answer, Notification };
  Kind kind = Kind::ParamCount;
  std::int32_t count = 0;         // ParamCount
  bool on = false;                // MasterPhantom
  tio::TioParameter parameter{};  // ChannelValue
  std::int64_t channel = 0;
  std::int64_t value = 0;
  bool notified = false;  // ChannelValue: from a "NOTIFY set" line rather than a "get" answer
  bool refused = false;   // Answer: "ERROR" rather than "OK"
  std::string text;       // a refusal's reason, or the notification, as the log shows it
};

// The grammar of a Tio unit's reply and notification lines: turns each line into changes of the
// unit's settings and into reports.
class ReplyParser {
 public:
  using Reported = std::function<void(const ParsedReply&)>;

  explicit ReplyParser(Reported reported);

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
  void HandleValueLine(std::string_view text, bool notified);
  void ReportAnswer(bool refused, std::string_view reason);
  void ReportChannel(tio::TioParameter parameter, std::int64_t channel, std::int64_t value,
                     bool notified);

  std::int32_t paramCount = 0;
  UnitSettings settings;
  Reported reported;
  std::uint16_t answered = 0;
};
