#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include "platform/StandardError.h"

namespace platform {
namespace {

// systemd sets JOURNAL_STREAM to "<device>:<inode>" of the stream it connects; a descriptor 2
// that is another file (redirected by a wrapper) is not the journal, whatever the variable says.
bool IsJournal() {
  const QByteArray named = qgetenv("JOURNAL_STREAM");
  if (named.isEmpty()) return false;
  struct stat error {};
  if (::fstat(2, &error) != 0) return false;
  const QByteArray actual = QByteArray::number(static_cast<qulonglong>(error.st_dev)) + ':' +
                            QByteArray::number(static_cast<qulonglong>(error.st_ino));
  return named == actual;
}

}  // namespace

ErrorReader ReaderOfStandardError() {
  if (IsJournal()) return ErrorReader::Journal;
  return ::isatty(2) != 0 ? ErrorReader::Terminal : ErrorReader::Other;
}

}  // namespace platform
