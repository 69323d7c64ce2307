/*
 * Builds the lines that open and close a run without printing them; both carry the process id, so
 * they can be matched.
 */
#include "app/StartStopLines.h"

std::string StartLine(qint64 processId, bool headless, const QString& settingsFile) {
  return std::string("Vorenta ") + VORENTA_VERSION + " starts (process " +
         std::to_string(processId) + (headless ? ", headless" : ", with its window") +
         ") with the settings file " + settingsFile.toStdString();
}

std::string StopLine(qint64 processId, const QString& settingsFile,
                     const std::optional<std::string>& notSaved) {
  const std::string head = "Vorenta stops (process " + std::to_string(processId) + "): ";
  // The reason takes the place of the path, so the file is named only after a save that worked.
  if (notSaved) return head + "settings not saved: " + *notSaved;
  return head + "settings saved to " + settingsFile.toStdString();
}
