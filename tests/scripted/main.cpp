// The main window driven by a script instead of a person: sets one slot address through the slot
// dialog, says "ready" on standard output, and runs until a signal ends it.
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/bridge/FakeDialogs.h"
#include "window/MainWindow.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (argc < 3) {
    std::fprintf(stderr, "usage: vorenta-scripted SLOT ADDRESS\n");
    return 2;
  }
  QApplication app(argc, argv);
  testsupport::FakeDialogs dialogs;
  dialogs.inputAnswers.push_back(QString::fromLocal8Bit(argv[2]));
  BridgeEnvironment environment;
  environment.dialogs = &dialogs;
  environment.hostAddresses = [] { return platform::AddressList{"127.0.0.1"}; };
  // No discovery socket: this program may run outside a test namespace, where no probe may go.
  environment.scanner = [] { return std::unique_ptr<platform::DiscoverySocket>(); };
  MainWindow window(environment);
  QTimer::singleShot(0, &window, [&] {
    window.Core().SetSlotAddress(std::atoi(argv[1]));
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app.exec();
}
