/*
 * Turns stop signals into a Qt quit: the handler writes a byte to one socket, and a notifier on
 * its peer ends the event loop.
 */
#include "app/StopSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  // A handler may call only async-signal-safe functions; write is one, QCoreApplication::quit is
  // not.
  [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

}  // namespace

void CatchStopSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    std::perror("SIGINT/SIGTERM/SIGHUP end the run without shutdown: socketpair");
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

void QuitOnStopSignals(QCoreApplication& app) {
  if (signalPipe[0] < 0) return;
  // A byte written earlier still waits in the socket, so the notifier fires once the loop runs.
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
}
