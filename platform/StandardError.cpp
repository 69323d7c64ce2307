/*
 * Puts a prefix before each line of a log text, to suit whoever reads standard error, and writes
 * the result as one block. The formatting depends on its arguments alone; only the writing looks
 * at the clock and the descriptor.
 */
#include "platform/StandardError.h"

#include <cstdio>

namespace platform {
namespace {

const char* JournalPriority(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "<3>";
    case LogLevel::Warning:
      return "<4>";
    case LogLevel::Info:
      break;
  }
  return "<6>";
}

}  // namespace

std::string StandardErrorText(const std::string& text, LogLevel level, ErrorReader reader,
                              const QTime& now) {
  std::string head;
  if (reader == ErrorReader::Journal) head = JournalPriority(level);
  if (reader == ErrorReader::Terminal)
    head = now.toString(QStringLiteral("HH:mm:ss.zzz ")).toStdString();
  std::string out;
  std::size_t begin = 0;
  // "a\nb" gives two prefixed lines. A text that ends in a newline gets a last line with the
  // prefix alone.
  for (;;) {
    const std::size_t end = text.find('\n', begin);
    out += head + text.substr(begin, end - begin) + '\n';
    if (end == std::string::npos) return out;
    begin = end + 1;
  }
}

void WriteStandardError(const std::string& text, LogLevel level) {
  static const ErrorReader reader = ReaderOfStandardError();
  const std::string out = StandardErrorText(text, level, reader, QTime::currentTime());
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
