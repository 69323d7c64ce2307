/*
 * Runs the Vorenta program once per table row with no display and checks its exit code, the text
 * on the expected channel and the settings folder. Accepted options end with 0 and speak on
 * standard output; unknown ones end with 2 and speak on standard error.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "tests/program/VorentaProcess.h"

namespace {

struct CommandLineCase {
  QStringList arguments;
  int exitCode;
  QProcess::ProcessChannel channel;
  // Only a part of what the channel must hold, so a row with "--version" passes on a help text
  // that merely mentions that option.
  QByteArray shows;
};

// With no display at all: the command line is read before anything needs one, and it touches no
// file (the settings folder stays empty).
TEST(CommandLine, HelpVersionAndUnknownOptionsNeedNoDisplayAndTouchNoFile) {
  const std::vector<CommandLineCase> table = {
      {{"--help"}, 0, QProcess::StandardOutput, "--headless"},
      {{"-h"}, 0, QProcess::StandardOutput, "--version"},
      {{"--version"}, 0, QProcess::StandardOutput, "Vorenta " VORENTA_VERSION "\n"},
      {{"--headless", "--version"}, 0, QProcess::StandardOutput, "Vorenta " VORENTA_VERSION "\n"},
      {{"--bogus"}, 2, QProcess::StandardError, "Unknown option 'bogus'."},
      {{"--headless", "extra"}, 2, QProcess::StandardError, "Unknown argument 'extra'."},
      {{"--headless=1"}, 2, QProcess::StandardError, "'--headless'"},
  };
  for (const CommandLineCase& c : table) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // Made anew for each row, so the output and the folder checked below belong to this run alone.
    VorentaProcess vorenta;
    vorenta.withoutDisplay = true;
    vorenta.Start("Vorenta", c.arguments);
    ASSERT_TRUE(vorenta.WaitForExit(10000));
    EXPECT_EQ(vorenta.ExitCode(), c.exitCode) << vorenta.Errors().toStdString();
    const QByteArray& shown =
        c.channel == QProcess::StandardOutput ? vorenta.Output() : vorenta.Errors();
    EXPECT_TRUE(shown.contains(c.shows)) << shown.toStdString();
    // A refusal is exactly one newline long: a usage text printed after the message would fail
    // here.
    if (c.exitCode == 2) {
      EXPECT_EQ(vorenta.Errors().count('\n'), 1) << "one clear line";
    }
    EXPECT_TRUE(QDir(vorenta.configHome.Path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
  }
}

}  // namespace
