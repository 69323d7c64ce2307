/*
 * Reads a command line back into a SentLine and keeps such records in a queue until their answers
 * come. Sent adds at the back and Answered takes from the front, so both must be called once per
 * line and per answer, in wire order.
 */
#include "stagebox/SentLines.h"

namespace {

// The next word of rest, taken off its front with the blanks before it; empty at the end.
std::string_view TakeWord(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::size_t blank = rest.find(' ');
  const std::string_view word = rest.substr(0, blank);
  rest.remove_prefix(word.size());
  return word;
}

std::optional<tio::TioParameter> ChannelParameter(std::string_view address) {
  for (const auto parameter :
       {tio::TioParameter::Gain, tio::TioParameter::HighPass, tio::TioParameter::Phantom}) {
    if (tio::ParameterAddress(parameter) == address) return parameter;
  }
  return std::nullopt;
}

}  // namespace

SentLine ReadSentLine(std::string_view line, int gainXExtent) {
  SentLine sent;
  std::string_view rest = line;
  const std::string_view verb = TakeWord(rest);
  const bool isSet = verb == "set";
  if (!isSet && verb != "get") return sent;
  sent.verb = isSet ? SentLine::Verb::Set : SentLine::Verb::Get;
  const std::optional<tio::TioParameter> parameter = ChannelParameter(TakeWord(rest));
  const std::optional<int> x = tio::WholeNumber(TakeWord(rest));
  const std::optional<int> y = tio::WholeNumber(TakeWord(rest));
  // A get carries no value; the 0 lets it pass the check below.
  const std::optional<int> value = isSet ? tio::WholeNumber(TakeWord(rest)) : 0;
  // The verb is kept and channel stays -1, so the line can still hold its place in the queue.
  if (!parameter || !x || !y || !value) return sent;
  sent.parameter = *parameter;
  // Undoes tio::ChannelToXY: with extent 8, x 3 and y 1 give channel 11.
  sent.channel = gainXExtent > 0 ? *x + gainXExtent * *y : *x;
  sent.value = *value;
  return sent;
}

void SentLines::Sent(const SentLine& line) {
  if (outOfStep) return;
  // Dropping just one line would pair every later answer with the wrong command, so the whole
  // queue goes and stays empty until Clear.
  if (unanswered.size() >= kMostUnanswered) {
    outOfStep = true;
    unanswered.clear();
    return;
  }
  unanswered.push_back(line);
}

std::optional<SentLine> SentLines::Answered() {
  if (unanswered.empty()) return std::nullopt;
  const SentLine line = unanswered.front();
  unanswered.pop_front();
  return line;
}

void SentLines::Clear() {
  unanswered.clear();
  outOfStep = false;
}
