#include "platform/StandardError.h"

#include <QtGlobal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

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

bool IsTerminal() {
#ifdef Q_OS_WIN
  return _isatty(2) != 0;
#else
  return ::isatty(2) != 0;
#endif
}

// systemd sets JOURNAL_STREAM to "<device>:<inode>" of the stream it connects; a descriptor 2
// that is another file (redirected by a wrapper) is not the journal, whatever the variable says.
bool IsJournal() {
#ifdef Q_OS_WIN
  return false;
#else
  const QByteArray named = qgetenv("JOURNAL_STREAM");
  if (named.isEmpty()) return false;
  struct stat error {};
  if (::fstat(2, &error) != 0) return false;
  const QByteArray actual = QByteArray::number(static_cast<qulonglong>(error.st_dev)) + ':' +
                            QByteArray::number(static_cast<qulonglong>(error.st_ino));
  return named == actual;
#endif
}

}  // namespace

ErrorReader ReaderOfStandardError() {
  if (IsJournal()) return ErrorReader::Journal;
  return IsTerminal() ? ErrorReader::Terminal : ErrorReader::Other;
}

std::string StandardErrorText(const std::string& text, LogLevel level, ErrorReader reader,
                              const QTime& now) {
  std::string head;
  if (reader == ErrorReader::Journal) head = JournalPriority(level);
  if (reader == ErrorReader::Terminal)
    head = now.toString(QStringLiteral("HH:mm:ss.zzz ")).toStdString();
  std::string out;
  std::size_t begin = 0;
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
