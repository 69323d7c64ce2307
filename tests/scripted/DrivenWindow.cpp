// The program's window with the real discovery socket, driven by lines on standard input instead
// of a person: "scan" chooses "Show Tio List" from its menu and agrees to drop the connected units
// for it; "menu" prepares the menu as its opening does and answers with the first slot's item
// ("menu TIO 1: 10.0.0.11"); "port N" clicks "SET PORT", types N and answers Yes, and says the
// messages it showed ("port: <text>"). It says "ready" once the window is up and ends on SIGINT,
// SIGTERM and SIGHUP as the program does. It runs only inside a named network namespace (ip netns
// exec), since a scan's probe is a broadcast.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/StopSignals.h"
#include "tests/support/bridge/FakeDialogs.h"
#include "window/MainWindow.h"

namespace {

// Whether this process runs in a named network namespace (ip netns), as the test rigs make
// them; the machine's own network is never one.
bool InNamedNetwork() {
  struct stat own {};
  if (stat("/proc/self/ns/net", &own) != 0) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
    struct stat named {};
    if (stat(entry.path().c_str(), &named) == 0 && named.st_ino == own.st_ino &&
        named.st_dev == own.st_dev)
      return true;
  }
  return false;
}

QAction* MenuItem(const MainWindow& window, const QString& captionStart) {
  for (QAction* item : window.PopupMenu()->actions()) {
    if (item->text().startsWith(captionStart)) return item;
  }
  return nullptr;
}

void Say(const QString& text) {
  std::printf("%s\n", qPrintable(text));
  std::fflush(stdout);
}

QPushButton* Button(const MainWindow& window, const QString& caption) {
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() == caption) return button;
  }
  return nullptr;
}

void SetPort(MainWindow& window, testsupport::FakeDialogs& dialogs, const QString& port) {
  dialogs.inputAnswers = {port};
  dialogs.messageAnswers = {platform::kAnsweredYes};
  const std::size_t before = dialogs.messagesShown.size();
  Button(window, "SET PORT")->click();
  QStringList shown;
  for (std::size_t i = before; i < dialogs.messagesShown.size(); ++i)
    shown << dialogs.messagesShown[i].text;
  Say("port: " + shown.join(" | "));
}

void Obey(MainWindow& window, testsupport::FakeDialogs& dialogs, const QByteArray& command) {
  if (command == "scan") {
    dialogs.messageAnswers.push_back(platform::kAnsweredYes);
    MenuItem(window, "Show Tio List")->trigger();
    Say("scanning");
  } else if (command == "menu") {
    window.UpdateMenu();
    Say("menu " + MenuItem(window, "TIO 1")->text());
  } else if (command.startsWith("port ")) {
    SetPort(window, dialogs, QString::fromUtf8(command.mid(5)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (!InNamedNetwork()) {
    std::fprintf(stderr, "vorenta-driven: run it inside a network namespace of its own\n");
    return 2;
  }
  CatchStopSignals();
  QApplication app(argc, argv);
  QuitOnStopSignals(app);
  testsupport::FakeDialogs dialogs;
  BridgeEnvironment environment;
  environment.dialogs = &dialogs;
  MainWindow window(environment);
  window.showMinimized();
  QByteArray input;
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, &window, [&] {
    char chunk[256];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      commands.setEnabled(false);
      return;
    }
    input.append(chunk, n);
    for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
      const QByteArray command = input.left(end).trimmed();
      input.remove(0, end + 1);
      window.Core().Guarded([&] { Obey(window, dialogs, command); });
    }
  });
  Say("ready");
  return app.exec();
}
