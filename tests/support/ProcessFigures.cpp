/*
 * Takes a process's resource figures from /proc and merges successive readings into peaks. Each
 * figure is read separately and stays -1 when its source fails, so a process that ends midway
 * gives a partial reading.
 */
#include "tests/support/ProcessFigures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {
namespace {

long StatusValue(std::ifstream& status, const std::string& name) {
  std::string line;
  while (std::getline(status, line)) {
    // The search goes on from where the last one stopped, so names must be asked for in the file's
    // order: VmHWM comes before Threads.
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  }
  return -1;
}

}  // namespace

ProcessFigures ReadProcessFigures(long pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  ProcessFigures figures;
  std::error_code error;
  int descriptors = 0;
  for (std::filesystem::directory_iterator entry(folder + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++descriptors;
  }
  if (!error) figures.descriptors = descriptors;
  int pooled = 0;
  // Constructing the iterator sets error anew, so a failed descriptor count does not spoil this
  // one.
  for (std::filesystem::directory_iterator task(folder + "/task", error), end;
       !error && task != end; task.increment(error)) {
    std::ifstream comm(task->path() / "comm");
    std::string name;
    std::getline(comm, name);
    pooled += name == "Thread (pooled)";
  }
  std::ifstream status(folder + "/status");
  figures.peakResidentKb = StatusValue(status, "VmHWM:");
  figures.threads = static_cast<int>(StatusValue(status, "Threads:"));
  if (!error && figures.threads >= 0) figures.programThreads = figures.threads - pooled;
  return figures;
}

void KeepPeaks(ProcessFigures& peaks, const ProcessFigures& now) {
  // An unread -1 is below every real figure, so it never lowers a peak.
  peaks.descriptors = std::max(peaks.descriptors, now.descriptors);
  peaks.threads = std::max(peaks.threads, now.threads);
  peaks.programThreads = std::max(peaks.programThreads, now.programThreads);
  peaks.peakResidentKb = std::max(peaks.peakResidentKb, now.peakResidentKb);
}

}  // namespace testsupport
