/*
 * Turns requests and replies of the control socket into text and back. A request goes from the
 * command's words through RequestFromWords to EncodeRequest; the receiving end splits the line,
 * decodes each word and passes the words through RequestFromWords again, so both ends apply the
 * same rules. A reply becomes tagged lines closed by an exit line, which tells DecodeReply that it
 * is complete.
 */
#include "controller/ControlProtocol.h"

#include <QByteArray>
#include <array>
#include <charconv>
#include <utility>

#include "controller/ChannelBank.h"

namespace control {
namespace {

using Kind = Request::Kind;

// Both directions of the lookup use this table. A new kind needs a row here and a larger array
// size; without the row CommandWord gives an empty word, which no request line can be recognized
// by.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kWords = {{
    {Kind::Status, "status"},
    {Kind::SetSlot, "set-slot"},
    {Kind::SetPort, "set-port"},
    {Kind::StartUnits, "start-units"},
    {Kind::Reload, "reload"},
    {Kind::ShowWindow, "show-window"},
}};

constexpr std::string_view kJsonWord = "--json";
constexpr std::string_view kOutTag = "out ";
constexpr std::string_view kErrTag = "err ";
constexpr std::string_view kExitTag = "exit ";

// A blank becomes %20 and a line feed %0A, so an encoded word can hold neither the separator nor
// the end of the line.
std::string Encoded(const std::string& word) {
  const QByteArray bytes(word.data(), static_cast<qsizetype>(word.size()));
  return bytes.toPercentEncoding().toStdString();
}

std::string Decoded(std::string_view word) {
  const QByteArray bytes(word.data(), static_cast<qsizetype>(word.size()));
  return QByteArray::fromPercentEncoding(bytes).toStdString();
}

// Gives at least one part, so front() can be used on the result. Separators side by side or at the
// end give empty parts: "a  b" is "a", "" and "b". The parts are views into text and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The whole text must be the number: "3x", " 3", "+3", an empty text and a value beyond int all
// give nothing.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ParsedRequest Accepted(Kind kind, bool json = false, const std::string& text = {}) {
  Request request;
  request.kind = kind;
  request.json = json;
  request.text = text;
  return {request, {}};
}

ParsedRequest Refused(const std::string& error) {
  return {std::nullopt, error};
}

// Checks the number of words and the slot only; the address is passed on as typed, even when
// empty.
ParsedRequest SlotRequest(const std::vector<std::string>& words) {
  if (words.size() != 2) return Refused("set-slot takes a slot (1 to 4) and an address.");
  const std::optional<int> slot = Number(words[0]);
  if (!slot || *slot < 1 || *slot > controller::kSlotCount)
    return Refused("'" + words[0] + "' is not a slot: slots are 1 to 4.");
  ParsedRequest parsed = Accepted(Kind::SetSlot, false, words[1]);
  // People count slots from 1, the code from 0: "3" is stored as 2, and EncodeRequest adds the 1
  // back.
  parsed.request->slot = *slot - 1;
  return parsed;
}

}  // namespace

std::string_view CommandWord(Kind kind) {
  for (const auto& [each, word] : kWords)
    if (each == kind) return word;
  return {};
}

std::optional<Kind> KindOfWord(std::string_view word) {
  for (const auto& [kind, each] : kWords)
    if (each == word) return kind;
  return std::nullopt;
}

ParsedRequest RequestFromWords(Kind kind, const std::vector<std::string>& words) {
  const std::string command(CommandWord(kind));
  switch (kind) {
    case Kind::Status:
      if (words.empty()) return Accepted(kind);
      if (words.size() == 1 && words[0] == kJsonWord) return Accepted(kind, true);
      return Refused("status takes no argument but --json.");
    case Kind::SetSlot:
      return SlotRequest(words);
    case Kind::SetPort:
      if (words.size() != 1) return Refused("set-port takes one port number.");
      // The text is not read as a number here; that is left to whoever carries out the request.
      return Accepted(kind, false, words[0]);
    case Kind::StartUnits:
    case Kind::Reload:
    case Kind::ShowWindow:
      if (!words.empty()) return Refused(command + " takes no argument.");
      return Accepted(kind);
  }
  return Refused("Unknown request.");
}

// An empty address still leaves its blank: slot 1 with no text is "set-slot 2 " on the wire, which
// splits into the word, "2" and "". DecodeRequest therefore still sees two arguments.
std::string EncodeRequest(const Request& request) {
  std::string line(CommandWord(request.kind));
  if (request.kind == Kind::Status && request.json) line += " " + std::string(kJsonWord);
  if (request.kind == Kind::SetSlot) line += " " + std::to_string(request.slot + 1);
  if (request.kind == Kind::SetSlot || request.kind == Kind::SetPort)
    line += " " + Encoded(request.text);
  return line + "\n";
}

ParsedRequest DecodeRequest(std::string_view line) {
  if (line.size() > kMostRequestBytes) return Refused("The request is too long.");
  const std::vector<std::string_view> parts = Split(line, ' ');
  const std::optional<Kind> kind = KindOfWord(parts.front());
  if (!kind) return Refused("Unknown request '" + Decoded(parts.front()) + "'.");
  std::vector<std::string> words;
  // Words are decoded after the split, so that a %20 inside an address does not cut it in two.
  for (std::size_t i = 1; i < parts.size(); ++i) words.push_back(Decoded(parts[i]));
  return RequestFromWords(*kind, words);
}

Reply Failure(const std::string& text) {
  Reply reply;
  reply.Err(text);
  reply.exitCode = 1;
  return reply;
}

std::string EncodeReply(const Reply& reply) {
  std::string bytes;
  for (const Reply::Line& line : reply.lines) {
    const std::string_view tag = line.stream == Reply::Stream::Out ? kOutTag : kErrTag;
    // A line feed inside a text would break the framing, so "a\nb" goes out as two lines with the
    // same tag and is decoded as two.
    for (std::string_view part : Split(line.text, '\n')) bytes.append(tag).append(part) += '\n';
  }
  return bytes.append(kExitTag) + std::to_string(reply.exitCode) + "\n";
}

std::optional<Reply> DecodeReply(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
  // Without this the split would end in an empty part, which has no tag and would make the reply
  // invalid.
  bytes.remove_suffix(1);
  Reply reply;
  for (std::string_view line : Split(bytes, '\n')) {
    if (line.starts_with(kOutTag)) {
      reply.Out(std::string(line.substr(kOutTag.size())));
    } else if (line.starts_with(kErrTag)) {
      reply.Err(std::string(line.substr(kErrTag.size())));
    } else if (line.starts_with(kExitTag) &&
               line.data() + line.size() == bytes.data() + bytes.size()) {
      // The exit line counts only as the last line, which the comparison of end pointers checks;
      // both views lie in the same bytes. Reply text cannot be taken for it, since it arrives
      // behind a tag of its own, as in "out exit 3".
      const std::optional<int> code = Number(line.substr(kExitTag.size()));
      if (!code) return std::nullopt;
      reply.exitCode = *code;
      return reply;
    } else {
      return std::nullopt;
    }
  }
  // All lines so far are well formed but the exit line is still to come.
  return std::nullopt;
}

}  // namespace control
