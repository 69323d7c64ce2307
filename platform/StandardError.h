#pragma once

#include <QTime>
#include <string>

#include "platform/LogLevel.h"

namespace platform {

// Who reads standard error: the journal (JOURNAL_STREAM names the device and inode of descriptor
// 2), a person at a terminal, or anything else (a file, a pipe, a test), which gets the bare text.
enum class ErrorReader { Other, Journal, Terminal };

// What the environment says of descriptor 2 now.
ErrorReader ReaderOfStandardError();

// The line as it is written for that reader, with its newline: "<4>text" for the journal, whose
// priority it is, "HH:MM:SS.mmm text" for a terminal. Each line of a text of several gets the same.
std::string StandardErrorText(const std::string& text, LogLevel level, ErrorReader reader,
                              const QTime& now);

// Writes the text to standard error in one write, for the reader found at the first call.
void WriteStandardError(const std::string& text, LogLevel level);

}  // namespace platform
