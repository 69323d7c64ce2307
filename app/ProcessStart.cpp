#include "app/ProcessStart.h"

#include <csignal>

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
}

// A terminal, or wherever standard error was led, is there already.
void ProvideConsole() {}
