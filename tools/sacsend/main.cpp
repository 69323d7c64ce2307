/*
 * Turns a command line into a word stream, sends it over one connection and reports the outcome as
 * an exit status. Parse fills an Options and checks it as a whole, Stream makes the words from the
 * one chosen source, and Send connects, sends, holds and finishes. All words exist before the
 * connection is made, so bad input never opens one. Errors travel as exceptions up to main, where
 * the stage they came from decides the status.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleStream.h"
#include "tools/sacsend/SacSend.h"

namespace {

const char* const kUsage =
    R"(sac-send: sends a console value stream (32-bit words, least significant byte first)

usage: sac-send [options] [WORD...]

  --host ADDRESS      address of the program's console port (default 127.0.0.1)
  --port PORT         the console port (required)
  --file PATH         send the words of a text file (white space separated, # comments)
  --records N         send N generated records (at most 1000000)
    --kind K          gain, phantom, pad or random (default gain)
    --channel C       0..63 or random (default random)
    --value V         the record's value word, or random (default random)
    --seed S          seed of the random choices (default 1)
  --rate R            records per second (default: full speed)
  --max-seconds T     stop sending after T seconds (default 60, at most 3600)
  --hold-ms MS        keep the connection open this long after sending (default 0, at most 60000)
  --help              this text

WORDs are decimal or 0x-hexadecimal, e.g. sac-send --port 27659 50000 8 5 42
Prints how many words and records were sent. Exit status: 0 when every word went out and the
program kept the connection until the end; 1 when the connection could not be made, broke, was
ended by the program first (as for a console it refuses) or --max-seconds ran out, with the
reason on standard error; 2 for a wrong command line or words file.
)";

struct Options {
  std::string host = "127.0.0.1";
  // 0 means not given; Number accepts only 1..65535 for it.
  int port = 0;
  std::string file;
  // Kept apart from the record count, since --records 0 is a valid request for an empty stream.
  bool generate = false;
  sacsend::GeneratorOptions generator;
  sacsend::Pace pace;
  int holdMs = 0;
  std::vector<std::string> words;
};

// Takes decimal digits only and refuses trailing text: "80x" is read up to 2 of its 3 characters.
// As the result is an int, options parsed here cannot go beyond 0x7FFFFFFF.
int Number(const std::string& text, int low, int high, const std::string& name) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < low || value > high)
    throw std::invalid_argument(name + " must be " + std::to_string(low) + ".." +
                                std::to_string(high) + ": " + text);
  return value;
}

int NumberOrRandom(const std::string& text, int low, int high, const std::string& name) {
  // kRandom is -1, which a typed number cannot produce as long as low is 0 or more.
  return text == "random" ? sacsend::kRandom : Number(text, low, high, name);
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value, so the loop does not see it as an argument of its own. It takes
    // whatever follows, even a text that begins with "--".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    // The order matters at the end of this chain: what still begins with "--" there is an unknown
    // option, and the rest is a word. A text like "-5" thus counts as a word and is refused later
    // by ParseWords.
    if (arg == "--host")
      options.host = value();
    else if (arg == "--port")
      options.port = Number(value(), 1, 65535, "--port");
    else if (arg == "--file")
      options.file = value();
    else if (arg == "--records") {
      // Only this option chooses generation; --kind, --channel, --value and --seed merely adjust
      // it.
      options.generate = true;
      options.generator.records = Number(value(), 0, sacsend::kMaxRecords, "--records");
    } else if (arg == "--kind") {
      const std::string kind = value();
      if (!sacsend::ParseKind(kind, options.generator.kind))
        throw std::invalid_argument("unknown --kind: " + kind);
    } else if (arg == "--channel")
      options.generator.channel = NumberOrRandom(value(), 0, ConsoleStream::kChannels - 1, arg);
    else if (arg == "--value")
      options.generator.value = NumberOrRandom(value(), 0, 0x7FFFFFFF, arg);
    else if (arg == "--seed")
      options.generator.seed = static_cast<std::uint32_t>(Number(value(), 0, 0x7FFFFFFF, arg));
    else if (arg == "--rate")
      options.pace.recordsPerSecond = Number(value(), 1, 10000000, arg);
    else if (arg == "--max-seconds")
      options.pace.maxSeconds = Number(value(), 1, 3600, arg);
    else if (arg == "--hold-ms")
      options.holdMs = Number(value(), 0, 60000, arg);
    else if (arg.rfind("--", 0) == 0)
      throw std::invalid_argument("unknown option: " + arg);
    else
      options.words.push_back(arg);
  }
  // Checked after the loop, so that options may come in any order.
  if (options.port == 0) throw std::invalid_argument("--port is required");
  // The three conditions add up as 0 or 1 each. Words together with --file give 2, no source gives
  // 0, and both are refused.
  const int sources = !options.words.empty() + !options.file.empty() + options.generate;
  if (sources != 1) throw std::invalid_argument("give exactly one of: words, --file, --records");
  return options;
}

// Relies on Parse having made sure that exactly one source is set, so the order of the tests does
// not matter.
sacsend::Words Stream(const Options& options) {
  if (options.generate) return sacsend::GenerateRecords(options.generator);
  if (!options.file.empty()) return sacsend::ReadWordsFile(options.file);
  return sacsend::ParseWords(options.words);
}

int Send(const Options& options, const sacsend::Words& words) {
  sacsend::Client client;
  client.Connect(options.host, options.port);
  const sacsend::SendReport report = sacsend::SendWords(client, words, options.pace);
  // The words were not all sent, so the hold and Finish are skipped and the client's destructor
  // closes the connection.
  if (!report.complete) {
    std::fprintf(stderr, "sac-send: %s after %zu of %zu words\n",
                 report.broken ? "the connection broke" : "--max-seconds ran out", report.words,
                 words.size());
    return 1;
  }
  // Held before Finish, while both directions are open; if the program closes during the hold,
  // Finish finds it and throws.
  std::this_thread::sleep_for(std::chrono::milliseconds(options.holdMs));
  // Must come before the success line: when it throws, nothing is printed as sent and main returns
  // 1.
  client.Finish();
  std::printf("sent %zu words, %zu records\n", report.words, report.records);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for ahead of Parse, so that help also appears when the rest of the command line is
  // wrong or --port is missing.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options options;
  sacsend::Words words;
  // The two try blocks tell the statuses apart: a failure here, an unreadable words file included,
  // gives 2 before any connection is tried.
  try {
    options = Parse(argc, argv);
    words = Stream(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sac-send: %s\n", e.what());
    return 2;
  }
  // From here on a failure concerns the connection and gives 1.
  try {
    return Send(options, words);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sac-send: %s\n", e.what());
    return 1;
  }
}
