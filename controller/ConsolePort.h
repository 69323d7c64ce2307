#pragma once

#include <string>

namespace controller {

inline constexpr int kDefaultConsolePort = 27659;
inline constexpr int kLowestConsolePort = 1;
inline constexpr int kHighestConsolePort = 65535;

// Why a port number cannot be the console port; empty when it can.
std::string ConsolePortProblem(int port);

struct PortChoice {
  int port = 0;
  std::string problem;  // empty when port is a console port
};

// A typed port text, blanks around it allowed.
PortChoice ReadConsolePort(const std::string& text);

// The message for a port that could not be opened, with the system's reason; below 1024 it adds
// that such ports need privileges, and names the default.
std::string PortNotOpenedText(int port, const std::string& reason);

}  // namespace controller
