#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

constexpr int kUsageError = 2;

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int UsageError(const QString& command, const QString& problem) {
  std::fprintf(stderr, "%s: %s Try '%s --help'.\n", qPrintable(command), qPrintable(problem),
               qPrintable(command));
  return kUsageError;
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
  const QStringList arguments = Arguments(argc, argv);
  const QString command =
      arguments.isEmpty() ? QStringLiteral("vorenta") : QFileInfo(arguments.front()).fileName();
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Bridges the SAC mixing console to up to four Tio stageboxes."));
  const QCommandLineOption help({"h", "help"}, QStringLiteral("Show the options and exit."));
  const QCommandLineOption version({"v", "version"}, QStringLiteral("Show the version and exit."));
  const QCommandLineOption headless(
      "headless",
      QStringLiteral("Run the bridge without a window or a display; the log goes to standard "
                     "error."));
  parser.addOptions({help, version, headless});

  CommandLine result;
  if (!parser.parse(arguments)) {
    result.exitCode = UsageError(command, parser.errorText());
  } else if (!parser.positionalArguments().isEmpty()) {
    result.exitCode = UsageError(
        command,
        QStringLiteral("Unknown argument '%1'.").arg(parser.positionalArguments().front()));
  } else if (parser.isSet(help)) {
    // Without an application object the parser does not know the command's name.
    std::printf("%s", qPrintable(parser.helpText().replace("<executable_name>", command)));
    result.exitCode = 0;
  } else if (parser.isSet(version)) {
    std::printf("Vorenta %s\n", VORENTA_VERSION);
    result.exitCode = 0;
  }
  result.headless = parser.isSet(headless);
  return result;
}
