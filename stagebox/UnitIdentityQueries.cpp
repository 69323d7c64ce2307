/*
 * Opens short TCP connections that ask units for their identity, a few at a time, and hands each
 * outcome to the answered callback. Ask queues a request, StartWaiting fills the free places, and
 * each Query connects, writes the start-up lines and reads until the identity is complete or time
 * runs out. The result passes from End through Finished to the callback by posted calls, so
 * neither a Query nor the callback is entered from inside a socket signal. Ended queries are
 * parked in finished until the event loop destroys them.
 */
#include "stagebox/UnitIdentityQueries.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "platform/SocketErrorText.h"
#include "platform/SystemError.h"
#include "stagebox/UnitReader.h"
#include "stagebox/WireText.h"

namespace {

constexpr quint16 kPort = 49280;
constexpr std::chrono::milliseconds kConnectTimeout{2000};

// Joined into one text so that a single write sends all the requests.
std::string StartLines() {
  std::string lines;
  auto append = [&](std::string_view line) {
    AppendWireAscii(lines, line);
    lines += "\r\n";
  };
  for (const std::string& command : tio::StartupCommands()) append(command);
  for (std::string_view request : tio::kDeviceInfoRequests) append(request);
  return lines;
}

}  // namespace

// One question: a connection, the start-up lines, the replies read until the identity is whole
// or the wait is over.
class UnitIdentityQueries::Query {
 public:
  using Done = std::function<void(const IdentityAnswer&)>;

  Query(const std::string& address, Done doneCall)
      : reader([](const ParsedReply&) {}), done(std::move(doneCall)) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { TimedOut(); });
    QHostAddress unit;
    if (!unit.setAddress(QString::fromStdString(address)) ||
        unit.protocol() != QAbstractSocket::IPv4Protocol) {
      failure = platform::SystemErrorText("Invalid address " + address, EINVAL);
      // Fails through TimedOut from the event loop, so that done is never called while the
      // constructor still runs and the owner has not yet stored the query.
      timer.start(0);
      return;
    }
    what = "Connect to " + address;
    // Prepared in advance as the reason to give if the timer fires before a connection exists.
    failure = platform::SystemErrorText(what, ETIMEDOUT);
    QObject::connect(&socket, &QTcpSocket::connected, [this] { Connected(); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { ReadArrived(); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { Failed(); });
    timer.start(kConnectTimeout);
    socket.connectToHost(unit, kPort);
  }
  ~Query() {
    // Disconnected first, because abort can emit signals whose handlers would act on a query being
    // destroyed.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

 private:
  void Connected() {
    connected = true;
    const std::string lines = StartLines();
    socket.write(lines.data(), static_cast<qint64>(lines.size()));
    // The same timer now limits the answers, so a query lasts at most about 2 s for connecting
    // plus 3 s for replies.
    timer.start(UnitIdentityQueries::kAnswerWait);
  }

  void ReadArrived() {
    const QByteArray bytes = socket.readAll();
    const bool fits =
        reader.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Input the reader rejects ends the query early, judged by the replies that came before it.
    if (!fits || Missing() == 0) Finish();
  }

  // After the connection stands, an error such as the unit closing it is no connection failure:
  // what was read so far decides between Answered and NoAnswer.
  void Failed() {
    if (connected) {
      Finish();
      return;
    }
    const int error = platform::ErrnoOf(socket.error(), socket.errorString());
    failure = error == 0 ? what + ": " + socket.errorString().toStdString()
                         : platform::SystemErrorText(what, error);
    TimedOut();
  }

  void TimedOut() {
    if (connected) {
      Finish();
      return;
    }
    End({IdentityOutcome::NoConnection, {}, 0, failure});
  }

  // Drops the replies that do not describe the unit: the mask is 0x3D, so missing bits of 0xC2
  // (master phantom, parameter count and description) give 0 and the identity is whole.
  std::uint16_t Missing() const {
    return reader.Parser().MissingReplies() & UnitIdentityQueries::kIdentityReplies;
  }

  void Finish() {
    IdentityAnswer answer;
    answer.missing = Missing();
    answer.outcome = answer.missing == 0 ? IdentityOutcome::Answered : IdentityOutcome::NoAnswer;
    answer.settings = reader.Parser().Settings();
    End(answer);
  }

  void End(const IdentityAnswer& answer) {
    // The timer and several socket signals can each lead here; only the first one reports.
    if (ended) return;
    ended = true;
    timer.stop();
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    // From the event loop: the owner lets the query go, which it cannot inside its signals.
    QMetaObject::invokeMethod(
        &timer, [this, answer] { done(answer); }, Qt::QueuedConnection);
  }

  QTcpSocket socket;
  QTimer timer;
  UnitReader reader;
  std::string what;
  std::string failure;
  bool connected = false;
  bool ended = false;
  Done done;
};

UnitIdentityQueries::UnitIdentityQueries(Answered answeredHandler)
    : answered(std::move(answeredHandler)) {}

// Defined here because destroying the unique_ptr members needs the complete Query type, which the
// header only declares.
UnitIdentityQueries::~UnitIdentityQueries() = default;

void UnitIdentityQueries::Ask(IdentityRequest request) {
  waiting.push_back(std::move(request));
  StartWaiting();
}

void UnitIdentityQueries::StartWaiting() {
  while (running.size() < kAtOnce && !waiting.empty()) {
    IdentityRequest request = std::move(waiting.front());
    waiting.pop_front();
    const std::uint64_t number = nextNumber++;
    // Copied beforehand, since the request is moved into the callback in the same call that passes
    // the address and argument order is not fixed.
    const std::string address = request.address;
    // The callback finds its entry by number, as positions in the vector shift when other queries
    // are retired.
    running.push_back({number, nullptr});
    running.back().query = std::make_unique<Query>(
        address, [this, number, request = std::move(request)](const IdentityAnswer& answer) {
          Finished(number, request, answer);
        });
  }
}

void UnitIdentityQueries::Finished(std::uint64_t number, const IdentityRequest& request,
                                   const IdentityAnswer& answer) {
  const auto query = std::find_if(running.begin(), running.end(),
                                  [&](const Running& r) { return r.number == number; });
  // A query cancelled after posting its result is no longer listed, so its answer ends here.
  if (query == running.end()) return;
  Retire(query);
  // The request and answer are captured by copy: the references belong to the retired query, which
  // the call posted by Retire destroys before this one runs.
  QMetaObject::invokeMethod(
      &context,
      [this, request, answer, asked = cancellations] {
        if (asked == cancellations) answered(request, answer);
      },
      Qt::QueuedConnection);
  StartWaiting();
}

// Moves the query out before erasing its entry, so it outlives the call that may come from within
// it. The iterator is invalid afterwards.
void UnitIdentityQueries::Retire(std::vector<Running>::iterator query) {
  finished.push_back(std::move(query->query));
  running.erase(query);
  QMetaObject::invokeMethod(
      &context, [this] { finished.clear(); }, Qt::QueuedConnection);
}

void UnitIdentityQueries::CancelAll() {
  // Answers already posted carry the old count and are dropped when they run.
  ++cancellations;
  waiting.clear();
  while (!running.empty()) Retire(running.begin());
}
