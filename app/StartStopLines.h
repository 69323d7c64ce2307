#pragma once

#include <QString>
#include <optional>
#include <string>

// The run's first and last lines on standard error, for whoever reads the journal or the
// terminal afterwards: which build ran, as which process, in which mode, with which settings file,
// and whether its settings reached that file at the end.
std::string StartLine(qint64 processId, bool headless, const QString& settingsFile);
// notSaved: why the save at exit failed; nothing when it worked.
std::string StopLine(qint64 processId, const QString& settingsFile,
                     const std::optional<std::string>& notSaved);
