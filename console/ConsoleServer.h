#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleAllow.h"
#include "console/ConsoleReceiver.h"
#include "console/ConsoleStream.h"
#include "console/ServedConsole.h"

// The console server SAC connects to: at most one console at a time, whose value stream is
// decoded and handed to the receiver. Lives on the thread it is made on (the network thread) and
// is used there only; nothing in it waits.
class ConsoleServer : public QObject {
 public:
  ConsoleServer(ConsoleReceiver& receiver, ConsoleLog& log);
  // The console dropped (its lines logged), the port closed.
  ~ConsoleServer() override;
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Listens on every address of the port, then drops a console and closes the port before.
  // Throws platform::SocketError ("Cannot listen on port N: <system text>"); then the port
  // before and its console stay as they were.
  void Rebind(int port);
  // The console dropped first.
  void StopListening();
  bool HasConsole() const;
  // The address of the console being served; empty while there is none.
  const std::string& ConsolePeer() const { return consolePeer; }
  void DropConsole();
  // Addresses and ranges separated by blanks; empty: loopback and the host's subnets. Returns
  // the entries it could not read (the bridge logs "ConsoleAllow entry ignored: <entry>").
  std::vector<std::string> SetConsoleAllow(const std::string& allowList);
  // The ranges the console port admits now.
  std::vector<std::string> Admitted() const;
  // The last bytes that arrived, decoded and handed on (shutdown, before DropConsole).
  void ReadWhatArrived();

 private:
  // Deleted by the event loop, so that a socket may go inside one of its own signals.
  struct DeleteLater {
    void operator()(QTcpSocket* socket) const;
  };
  using Socket = std::unique_ptr<QTcpSocket, DeleteLater>;

  void AcceptWaiting();
  void Admit(Socket socket);
  bool MakesWayFor(const std::string& peerIp);
  void Serve(Socket socket, const std::string& peerIp);
  void ReadPasses();
  bool ReadPass();
  void SocketFailed(QAbstractSocket::SocketError error);
  void ConsoleEnded(const std::string& reason);
  void AcceptFailed(QAbstractSocket::SocketError error);
  // A listener on every address of the port, its signals served here. Throws as Rebind does.
  std::unique_ptr<QTcpServer> Listen(int onPort);
  // No error of a handler reaches the event loop: it becomes a log line.
  void Guarded(const std::function<void()>& handler);

  ConsoleReceiver& receiver;
  ConsoleLog& log;
  ConsoleStream stream;
  RecordWatch recordWatch;
  ConsoleAllow allow;
  int port = 0;
  Socket console;
  std::string consolePeer;
  std::optional<ServedConsole> served;
  std::array<unsigned char, std::size_t{4} * ConsoleStream::kMaxWaiting> words{};
  std::unique_ptr<QTcpServer> listener;
  QTimer acceptPause;
};
