#pragma once

namespace testsupport {

// What a running process holds, as /proc shows it; -1 where it cannot be read.
struct ProcessFigures {
  int descriptors = -1;
  int threads = -1;
  // The threads but the workers of Qt's global thread pool, whose number Qt chooses by the
  // machine's cores and its image work: the threads the program's own code starts.
  int programThreads = -1;
  long peakResidentKb = -1;  // the highest resident memory so far
};

ProcessFigures ReadProcessFigures(long pid);

// The highest of each figure seen.
void KeepPeaks(ProcessFigures& peaks, const ProcessFigures& now);

}  // namespace testsupport
