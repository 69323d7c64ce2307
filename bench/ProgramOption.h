#pragma once

#include <QString>
#include <cstring>

namespace bench {

// The Vorenta binary that the figures measuring the program as a process start: the one named
// by "--program <path>", so that an earlier commit's program can be measured by today's figure
// programs, or else the one of this build.
inline QString ProgramPath(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--program") == 0) return QString::fromLocal8Bit(argv[i + 1]);
  }
  return QStringLiteral(VORENTA_BINARY_DIR "/Vorenta");
}

// Whether "--program" names the binary: then only the figures of the program as a process
// are measured, since the others would measure this build's code, not that binary's.
inline bool ProgramNamed(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--program") == 0) return true;
  }
  return false;
}

}  // namespace bench
