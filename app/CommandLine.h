#pragma once

#include <optional>

#include "controller/ControlProtocol.h"

struct CommandLine {
  bool headless = false;
  // A command for the running instance ("vorenta status"), instead of a run of the bridge.
  std::optional<control::Request> command;
  // Set when the run ends with the command line: help or version shown, or an unknown option.
  std::optional<int> exitCode;
};

// Reads the options before anything else happens: needs no application object and no display,
// and touches no file. Prints help and version on standard output, an error on standard error.
CommandLine ReadCommandLine(int argc, char** argv);
