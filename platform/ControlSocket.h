#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

// The control socket: a local socket of the running instance, one per settings file, that only
// the same user reaches. The requests and replies are the caller's; here they are lines and bytes.
namespace platform {

struct ControlSocketPath {
  QString path;         // empty when there is no private folder for it
  std::string problem;  // why there is none
};

// In the user's runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own under the
// temporary folder), named for the settings file, so that each settings file has its own.
ControlSocketPath ControlSocketPathFor(const QString& settingsFile);

// Serves request lines on the thread it is made on; nothing in it waits. A peer of another user,
// a line too long or one that does not end in time is dropped without a reply.
class ControlServer : public QObject {
 public:
  // The reply to a request line without its "\n".
  using Answer = std::function<std::string(std::string_view line)>;

  explicit ControlServer(Answer answer);
  ~ControlServer() override;
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Takes over a socket file left behind: the caller holds the instance lock. False, with the
  // reason, when it cannot listen.
  bool Listen(const QString& path, std::string& problem);

 private:
  static void Drop(QLocalSocket* peer);
  void AcceptWaiting();
  void Serve(QLocalSocket* peer);
  void Read(QLocalSocket* peer);

  Answer answer;
  QLocalServer server;
  QString listeningPath;
  int peers = 0;
};

enum class ControlOutcome { Answered, NoInstance, Failed };

struct ControlExchange {
  ControlOutcome outcome = ControlOutcome::Failed;
  std::string reply;    // every byte until the instance closed the connection
  std::string problem;  // why there is no reply
};

// The command's side: sends one request and waits at most timeoutMs for the whole reply.
// NoInstance when nothing listens at the path.
ControlExchange AskControlSocket(const QString& path, const std::string& request, int timeoutMs);

}  // namespace platform
