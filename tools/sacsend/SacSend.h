#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Stands in for the console: builds streams of 32-bit words and sends them over TCP.
namespace sacsend {

using Words = std::vector<std::uint32_t>;

enum class Kind { Gain, Phantom, Pad, Random };

constexpr int kRandom = -1;
constexpr int kMaxRecords = 1000000;

struct GeneratorOptions {
  int records = 1;
  Kind kind = Kind::Gain;
  int channel = kRandom;  // 0..63, or kRandom
  int value = kRandom;    // the fourth word, or kRandom (0..255 for gain, 0/1 for flags)
  std::uint32_t seed = 1;
};

// N records of the chosen kinds, channels and values; the same seed gives the same stream.
Words GenerateRecords(const GeneratorOptions& options);
// Decimal or 0x-hexadecimal words; throws std::invalid_argument naming a text that is none.
Words ParseWords(const std::vector<std::string>& texts);
// The words of a text file, separated by white space; '#' starts a comment to the line's end.
Words ReadWordsFile(const std::string& path);
// Record start words (50000, 50003, 50004) among the words.
std::size_t CountRecords(const std::uint32_t* words, std::size_t count);
bool ParseKind(const std::string& text, Kind& kind);

// One TCP connection to the program's console port.
class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Throws std::runtime_error with the system's text when it cannot connect in time.
  void Connect(const std::string& host, int port, int timeoutMs = 2000);
  // Sends every word whole, least significant byte first; false when the connection broke.
  bool Send(const std::uint32_t* words, std::size_t count);
  // Ends the stream and gives the program timeoutMs to close its side in turn. Throws
  // std::runtime_error when the program ended the connection first or reset it, as the console
  // port does with a console it refuses: the words may have reached its socket, not the program.
  void Finish(int timeoutMs = 2000);
  void Close();
  // Blocks until the program closes the connection or the time is up; true when it closed.
  bool WaitClosed(int timeoutMs);

 private:
  [[noreturn]] void ThrowEnded(int error) const;
  // The program has closed or reset the connection; waits up to timeoutMs for a sign of it.
  bool PeerEnded(int timeoutMs, int& error) const;

  std::intptr_t socket_ = -1;  // the system's socket, or -1
  std::string peer_;
};

struct Pace {
  double recordsPerSecond = 0;  // 0: full speed
  double maxSeconds = 60;       // sending stops here whatever is left
};

struct SendReport {
  std::size_t words = 0;
  std::size_t records = 0;
  bool complete = false;  // every word went out in time
  bool broken = false;    // the connection broke before the end
};

// Sends the words at the pace, one record (four words) per tick when a rate is given.
SendReport SendWords(Client& client, const Words& words, const Pace& pace);

}  // namespace sacsend
