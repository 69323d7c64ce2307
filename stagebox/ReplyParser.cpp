#include "stagebox/ReplyParser.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "stagebox/PeerText.h"
#include "stagebox/WireText.h"

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
// The most a 32-bit number's digits can say: the magnitude of its smallest value.
constexpr std::uint32_t kLargestMagnitude = 2147483648u;
// Shorter lines, quotes removed, carry nothing the reader takes in.
constexpr std::size_t kShortestLine = 7;
// The parameter count is read from at most this many characters.
constexpr std::size_t kParamCountDigits = 3;

bool HasPrefix(std::string_view text, std::string_view prefix) {
  return EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Takes prefix (ASCII case ignored) off the front of rest; false, with rest unchanged, when rest
// does not start with it.
bool ConsumePrefix(std::string_view& rest, std::string_view prefix) {
  if (!HasPrefix(rest, prefix)) return false;
  rest.remove_prefix(prefix.size());
  return true;
}

// A keyword and the one character after it, taken as its separator without being looked at.
bool ConsumeKeyword(std::string_view& rest, std::string_view keyword) {
  if (!ConsumePrefix(rest, keyword)) return false;
  rest.remove_prefix(std::min<std::size_t>(1, rest.size()));
  return true;
}

struct Split {
  std::string_view head;
  std::string_view tail;
};

// The part up to the first blank and the text after it; without a blank the part is empty and
// the text stays whole.
Split SplitAtBlank(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {{}, text};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

std::string_view UpToBlank(std::string_view text) {
  return text.substr(0, text.find(' '));
}

std::string_view Trim(std::string_view text) {
  auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A unit's own text, as the log shows it.
std::string WireText(std::string_view bytes) {
  return ShownPeerText(FromWireBytes(Trim(bytes)));
}

// Takes the leading blanks and one sign off text; true when the sign is a minus.
bool ConsumeBlanksAndSign(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (ConsumePrefix(text, "-")) return true;
  ConsumePrefix(text, "+");
  return false;
}

// Takes the leading digits off text; empty when there are none or they say more than
// kLargestMagnitude.
std::optional<std::uint32_t> ConsumeMagnitude(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  const bool none = end == text.data();
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (none || error != std::errc{} || magnitude > kLargestMagnitude) return std::nullopt;
  return magnitude;
}

bool ToInt32(std::int64_t value, std::int32_t& result) {
  if (value < kInt32Min || value > kInt32Max) return false;
  result = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

std::optional<std::int32_t> StrictNumber(std::string_view text) {
  const bool negative = ConsumeBlanksAndSign(text);
  const std::optional<std::uint32_t> magnitude = ConsumeMagnitude(text);
  if (!magnitude || !text.empty()) return std::nullopt;
  const std::int64_t value = negative ? -std::int64_t{*magnitude} : std::int64_t{*magnitude};
  std::int32_t result;
  if (!ToInt32(value, result)) return std::nullopt;
  return result;
}

std::int32_t LenientNumber(std::string_view text) {
  if (const auto strict = StrictNumber(text)) return *strict;
  ConsumeBlanksAndSign(text);
  const std::optional<std::uint32_t> magnitude = ConsumeMagnitude(text);
  if (!magnitude || *magnitude > kInt32Max) return 0;
  return static_cast<std::int32_t>(*magnitude);
}

ReplyParser::ReplyParser(Reported reportedHandler) : reported(std::move(reportedHandler)) {}

void ReplyParser::HandleLine(std::string_view wireLine) {
  std::string line;
  line.reserve(wireLine.size());
  for (char c : wireLine) {
    if (c != '"') line.push_back(c);
  }
  if (line.size() < kShortestLine) return;
  std::string_view rest = line;
  if (HasPrefix(rest, "NOTIFY")) {
    ParsedReply notification;
    notification.kind = ParsedReply::Kind::Notification;
    notification.text = WireText(wireLine);
    reported(notification);
    if (ConsumeKeyword(rest, "NOTIFY set")) HandleValueLine(rest, true);
  } else if (ConsumeKeyword(rest, "Ok")) {
    HandleOk(rest);
    ReportAnswer(false, {});
  } else if (ConsumeKeyword(rest, "Error")) {
    // "ERROR set InvalidArgument": the reason follows the command word.
    ReportAnswer(true, SplitAtBlank(Trim(rest)).tail);
  }
}

void ReplyParser::ReportAnswer(bool refused, std::string_view reason) {
  ParsedReply answer;
  answer.kind = ParsedReply::Kind::Answer;
  answer.refused = refused;
  answer.text = WireText(reason);
  reported(answer);
}

void ReplyParser::HandleOk(std::string_view rest) {
  // An acknowledged set goes on with its address, which names none of the replies below, so
  // the acknowledgement changes nothing.
  ConsumeKeyword(rest, "set");
  if (ConsumeKeyword(rest, "get")) {
    HandleValueLine(rest, false);
  } else if (ConsumeKeyword(rest, "prmnum")) {
    HandleParamCount(rest);
  } else if (ConsumePrefix(rest, "prminfo")) {
    HandleParamInfo(rest);
  } else if (ConsumeKeyword(rest, "devinfo")) {
    HandleDeviceInfo(rest);
  }
}

void ReplyParser::HandleParamCount(std::string_view count) {
  answered |= tio::kReplyParamCount;
  paramCount = LenientNumber(count.substr(0, kParamCountDigits));
  ParsedReply reply;
  reply.count = paramCount;
  reported(reply);
}

// rest follows the keyword; the index is the word after its first blank.
void ReplyParser::HandleParamInfo(std::string_view rest) {
  const std::size_t first = rest.find(' ');
  if (first == std::string_view::npos) return;
  const std::string_view afterFirst = rest.substr(first + 1);
  const std::size_t second = afterFirst.find(' ');
  const std::string_view indexText = afterFirst.substr(0, second);
  if (second != std::string_view::npos) HandleDescription(afterFirst.substr(second + 1));
  // Completion depends only on the index: every description before it counts the same.
  const auto index = StrictNumber(indexText);
  if (index && paramCount > 0 && *index == paramCount - 1) {
    answered |= tio::kReplyParamInfo;
    ParsedReply reply;
    reply.kind = ParsedReply::Kind::ParamsComplete;
    reported(reply);
  }
}

void ReplyParser::HandleDescription(std::string_view description) {
  const std::size_t blank = description.find(' ');
  const std::string_view address = description.substr(0, blank);
  std::string_view rest =
      blank == std::string_view::npos ? std::string_view{} : description.substr(blank + 1);
  std::optional<std::int32_t> numbers[4];
  for (auto& number : numbers) {
    const std::size_t next = rest.find(' ');
    number = StrictNumber(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
  }
  auto store = [&](int which, std::int32_t& field) {
    if (numbers[which]) field = *numbers[which];
  };
  if (HasPrefix(address, tio::kGainAddress)) {
    store(0, settings.gainXExtent);
    store(1, settings.gainYExtent);
    store(2, settings.minGain);
    store(3, settings.maxGain);
  } else if (HasPrefix(address, tio::kHighPassAddress)) {
    store(0, settings.highPassXExtent);
    store(1, settings.highPassYExtent);
  } else if (HasPrefix(address, tio::kPhantomAddress)) {
    store(0, settings.phantomXExtent);
    store(1, settings.phantomYExtent);
  }
}

void ReplyParser::HandleDeviceInfo(std::string_view info) {
  if (ConsumeKeyword(info, "outputport")) {
    answered |= tio::kReplyOutputs;
    settings.outputs = LenientNumber(info);
  } else if (ConsumeKeyword(info, "inputport")) {
    answered |= tio::kReplyInputs;
    settings.inputs = LenientNumber(info);
  } else if (ConsumeKeyword(info, "deviceid")) {
    answered |= tio::kReplyDeviceId;
    settings.id = WireText(info);
  } else if (ConsumeKeyword(info, "category")) {
    answered |= tio::kReplyCategory;
    settings.category = WireText(info);
  } else if (ConsumeKeyword(info, "devicename")) {
    answered |= tio::kReplyDeviceName;
    settings.deviceName = WireText(info);
  }
}

void ReplyParser::HandleValueLine(std::string_view text, bool notified) {
  const Split address = SplitAtBlank(text);
  const Split x = SplitAtBlank(address.tail);
  const Split y = SplitAtBlank(x.tail);
  const std::string_view value = UpToBlank(y.tail);

  std::int64_t channel = -1;
  if (const auto xNumber = StrictNumber(x.head)) channel = *xNumber;
  if (const auto yNumber = StrictNumber(y.head)) {
    channel += static_cast<std::int64_t>(settings.gainXExtent) * *yNumber;
  }
  if (channel < 0) return;

  const bool on = value == "1";
  if (HasPrefix(address.head, tio::kGainAddress)) {
    if (const auto gain = StrictNumber(value))
      ReportChannel(tio::TioParameter::Gain, channel, *gain, notified);
  } else if (HasPrefix(address.head, tio::kHighPassAddress)) {
    ReportChannel(tio::TioParameter::HighPass, channel, on, notified);
  } else if (HasPrefix(address.head, tio::kPhantomAddress)) {
    ReportChannel(tio::TioParameter::Phantom, channel, on, notified);
  } else if (HasPrefix(address.head, tio::kMasterPhantomAddress)) {
    answered |= tio::kReplyMaster48;
    ParsedReply reply;
    reply.kind = ParsedReply::Kind::MasterPhantom;
    reply.on = on;
    reported(reply);
  }
}

void ReplyParser::ReportChannel(tio::TioParameter parameter, std::int64_t channel,
                                std::int64_t value, bool notified) {
  ParsedReply reply;
  reply.notified = notified;
  reply.kind = ParsedReply::Kind::ChannelValue;
  reply.parameter = parameter;
  reply.channel = channel;
  reply.value = value;
  reported(reply);
}
