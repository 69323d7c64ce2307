/*
 * Turns argv into a CommandLine that has the caller run the bridge, carry out a command or exit.
 * ReadCommandLine parses the options and hands a positional word to ReadCommand, which checks it
 * against the options and has the control protocol build the request. At most one of command and
 * exitCode comes back set; with neither, the bridge is to run. Usage errors go through UsageError
 * and so share one form and one exit status.
 */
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

// The problem must be a whole sentence, since the hint follows it directly: "vorenta: Unknown
// argument 'foo'. Try 'vorenta --help'."
int UsageError(const QString& command, const QString& problem) {
  std::fprintf(stderr, "%s: %s Try '%s --help'.\n", qPrintable(command), qPrintable(problem),
               qPrintable(command));
  return kUsageError;
}

// The command word and its own arguments; an error for a first word that names no command.
int ReadCommand(const QString& command, const QCommandLineParser& parser, bool json,
                CommandLine& result) {
  // The caller makes sure that there is at least one positional word; front() below relies on it.
  QStringList words = parser.positionalArguments();
  const std::optional<control::Request::Kind> kind =
      control::KindOfWord(words.front().toStdString());
  // ShowWindow is a request that a second start sends by itself, so its word is refused here like
  // an unknown one.
  if (!kind || *kind == control::Request::Kind::ShowWindow)
    return UsageError(command, QStringLiteral("Unknown argument '%1'.").arg(words.front()));
  if (result.headless)
    return UsageError(command,
                      QStringLiteral("'--headless' does not go with '%1'.").arg(words.front()));
  words.removeFirst();
  std::vector<std::string> arguments;
  for (const QString& word : words) arguments.push_back(word.toLocal8Bit().toStdString());
  if (json && *kind != control::Request::Kind::Status)
    return UsageError(command, QStringLiteral("'--json' goes with status only."));
  // The parser took --json out of the positional words, so it is put back as the last one: "--json
  // status" reaches RequestFromWords as Status with the single argument "--json".
  if (json) arguments.emplace_back("--json");
  const control::ParsedRequest parsed = control::RequestFromWords(*kind, arguments);
  if (!parsed.request) return UsageError(command, QString::fromStdString(parsed.error));
  result.command = parsed.request;
  return 0;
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
  const QCommandLineOption json(
      "json", QStringLiteral("With status: the same as one JSON object, for scripts."));
  parser.addOptions({help, version, headless, json});
  parser.addPositionalArgument(
      QStringLiteral("command"),
      QStringLiteral("A command for the instance that runs with these settings: status, "
                     "set-slot N ADDRESS, set-port N, start-units or reload. Without one, the "
                     "bridge runs."),
      QStringLiteral("[command]"));

  CommandLine result;
  // parse() reports a bad option through its result, where process() would end the program itself.
  if (!parser.parse(arguments)) {
    result.exitCode = UsageError(command, parser.errorText());
    return result;
  }
  // Set before ReadCommand runs, which refuses a command when this is true.
  result.headless = parser.isSet(headless);
  // Help wins over version, and both win over a command: "--help status" prints the help and
  // builds no request.
  if (parser.isSet(help)) {
    // Without an application object the parser does not know the command's name.
    std::printf("%s", qPrintable(parser.helpText().replace("<executable_name>", command)));
    result.exitCode = 0;
  } else if (parser.isSet(version)) {
    std::printf("Vorenta %s\n", VORENTA_VERSION);
    result.exitCode = 0;
  } else if (!parser.positionalArguments().isEmpty()) {
    // Zero means that result.command holds the request; exitCode then stays unset, as the run does
    // not end here.
    if (const int error = ReadCommand(command, parser, parser.isSet(json), result))
      result.exitCode = error;
  } else if (parser.isSet(json)) {
    result.exitCode = UsageError(command, QStringLiteral("'--json' goes with status only."));
  }
  return result;
}
