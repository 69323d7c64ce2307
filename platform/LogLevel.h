#pragma once

namespace platform {

// How much a log line matters, in the journal's terms: problems, failed opens and refusals are
// errors or warnings, so that `journalctl -p warning` shows the trouble and nothing else.
enum class LogLevel { Error, Warning, Info };

}  // namespace platform
