#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "window/MainWindow.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the run as closing the window does, so shutdown runs in full.
void QuitOnStopSignals(QApplication& app) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    std::perror("SIGINT/SIGTERM end the run without shutdown: socketpair");
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vorenta");
  QuitOnStopSignals(app);
  TMainWindow window;
  window.showMinimized();
  return app.exec();
}
