#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line protocol of the control socket: one request line from the command, one reply from
// the running instance, which then closes the connection. The words of a request are
// percent-encoded, so that a slot text with blanks or any other byte arrives as it was typed.
namespace control {

// The exit status of show-window's reply from a run without a window.
inline constexpr int kNoWindow = 4;

// A request line is never longer; a longer one is refused before it ends.
inline constexpr std::size_t kMostRequestBytes = 4096;

struct Request {
  enum class Kind { Status, SetSlot, SetPort, StartUnits, Reload, ShowWindow };
  Kind kind = Kind::Status;
  bool json = false;  // status: for scripts
  int slot = 0;       // set-slot: 0 to 3
  std::string text;   // set-slot: the address; set-port: the port as typed
};

// The command's word for each kind ("set-slot"), as the command line and the wire spell it.
std::string_view CommandWord(Request::Kind kind);
// The kind a command word names; nothing for a word that names none.
std::optional<Request::Kind> KindOfWord(std::string_view word);

struct ParsedRequest {
  std::optional<Request> request;
  std::string error;  // why there is none
};

// A request from the command's own words (the command line after the command word), or why not.
ParsedRequest RequestFromWords(Request::Kind kind, const std::vector<std::string>& words);
// The request line, "\n" included.
std::string EncodeRequest(const Request& request);
// A request line without its "\n".
ParsedRequest DecodeRequest(std::string_view line);

struct Reply {
  enum class Stream { Out, Err };
  struct Line {
    Stream stream;
    std::string text;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  int exitCode = 0;

  void Out(const std::string& text) { lines.push_back({Stream::Out, text}); }
  void Err(const std::string& text) { lines.push_back({Stream::Err, text}); }
  bool operator==(const Reply&) const = default;
};

// A reply that reports a failure on standard error with the exit status 1.
Reply Failure(const std::string& text);

// Every line of text goes out as a line of its own; the last line gives the exit status.
std::string EncodeReply(const Reply& reply);
// The reply that bytes hold; nothing until its last line has arrived, or for bytes that are no
// reply.
std::optional<Reply> DecodeReply(std::string_view bytes);

}  // namespace control
