/*
 * Keeps SIGINT and SIGTERM blocked so that neither kills the process, then collects one with
 * sigwait, which also returns at once for a signal already pending since the block.
 */
#include "tools/tiosim/StopRequest.h"

#include <pthread.h>

#include <csignal>

namespace tiosim {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void PrepareStopRequests() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every later thread inherits the mask
}

void WaitForStopRequest() {
  const sigset_t signals = StopSignals();
  int signal = 0;
  sigwait(&signals, &signal);
}

}  // namespace tiosim
