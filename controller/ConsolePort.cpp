/*
 * Checks console port numbers and words the messages about them. A typed text passes the same
 * range check as a bare number, and an empty problem text means the port can be used.
 */
#include "controller/ConsolePort.h"

#include <QString>

namespace controller {
namespace {

constexpr int kFirstUnprivilegedPort = 1024;

}  // namespace

std::string ConsolePortProblem(int port) {
  if (port >= kLowestConsolePort && port <= kHighestConsolePort) return {};
  return "Port " + std::to_string(port) + " is not a console port: choose one from " +
         std::to_string(kLowestConsolePort) + " to " + std::to_string(kHighestConsolePort) +
         " (the default is " + std::to_string(kDefaultConsolePort) + ").";
}

PortChoice ReadConsolePort(const std::string& text) {
  bool ok = false;
  // Other characters around the digits, or a number too large for int, leave ok false.
  const int port = QString::fromStdString(text).trimmed().toInt(&ok);
  if (!ok)
    return {0, "'" + text + "' is not a port number: enter a number from " +
                   std::to_string(kLowestConsolePort) + " to " +
                   std::to_string(kHighestConsolePort) + "."};
  // A number out of range is returned along with its problem: "70000" gives port 70000 and a text,
  // so test problem before using port.
  return {port, ConsolePortProblem(port)};
}

std::string PortNotOpenedText(int port, const std::string& reason) {
  std::string text = reason;
  if (port < kFirstUnprivilegedPort)
    text += ". Ports below " + std::to_string(kFirstUnprivilegedPort) +
            " need privileges; the default port is " + std::to_string(kDefaultConsolePort) + ".";
  return text;
}

}  // namespace controller
