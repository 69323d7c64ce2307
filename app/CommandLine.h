#pragma once

#include <optional>

struct CommandLine {
  bool headless = false;
  // Set when the run ends with the command line: help or version shown, or an unknown option.
  std::optional<int> exitCode;
};

// Reads the options before anything else happens: needs no application object and no display,
// and touches no file. Prints help and version on standard output, an error on standard error.
CommandLine ReadCommandLine(int argc, char** argv);
