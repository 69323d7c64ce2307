/*
 * Builds and tears down the console server, the channel bank, the unit links and the discovery
 * socket, and hands what they report to another thread. Two private adapters implement the event
 * and log interfaces by packing each report into a closure and posting it to the same receiver
 * object. A scan goes through ActivateScan and then SendProbe, and its replies come back through
 * ScannerRead into the events adapter. Drain gives the links time to empty their queues, while the
 * destructor goes to StopAll without a Flush of its own.
 */
#include "controller/NetworkSide.h"

#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <utility>

#include "platform/NetworkThread.h"
#include "platform/UdpDiscovery.h"
#include "stagebox/DiscoveryDatagram.h"

namespace {

// How often the shutdown looks whether the links have written out their queues.
constexpr int kDrainPollMs = 5;

// Runs a call posted to the bridge's thread; what it throws becomes a log line there.
template <typename Target, typename Call>
void PostGuarded(QObject& receiver, Target& target, ConsoleLog& log, Call call) {
  // The closure owns the call and the values copied into it, but holds target and log by
  // reference, so both must outlive every call still waiting in the receiver's queue. The
  // exceptions are caught inside the closure because none may escape into the event loop that runs
  // it.
  platform::PostTo(&receiver, [&target, &log, call = std::move(call)] {
    try {
      call(target);
    } catch (const std::exception& error) {
      log.Line(std::string("Error: ") + error.what());
    } catch (...) {
      log.Line("Error: unknown failure");
    }
  });
}

}  // namespace

// The units' events as calls posted to the bridge's thread.
class NetworkSide::PostedEvents final : public UnitEvents {
 public:
  PostedEvents(QObject& bridge, UnitEvents& events, ConsoleLog& bridgeLog)
      : receiver(bridge), target(events), log(bridgeLog) {}

  void LinkUp(LinkKey link) override {
    Post([link](UnitEvents& t) { t.LinkUp(link); });
  }
  void UnitReady(LinkKey link, const UnitSettings& reported) override {
    // The settings are captured by value: the reference is good only during this call, and the
    // closure runs later on the other thread. The other overrides copy their arguments for the
    // same reason.
    Post([link, reported](UnitEvents& t) { t.UnitReady(link, reported); });
  }
  void UnitLost(LinkKey link, const LinkLoss& loss) override {
    Post([link, loss](UnitEvents& t) { t.UnitLost(link, loss); });
  }
  void UnitNotReady(LinkKey link, std::uint16_t missingReplies) override {
    Post([link, missingReplies](UnitEvents& t) { t.UnitNotReady(link, missingReplies); });
  }
  void MasterPhantomChanged(LinkKey link, bool on) override {
    Post([link, on](UnitEvents& t) { t.MasterPhantomChanged(link, on); });
  }
  void ChannelsAtUnit(LinkKey link, const std::vector<ChannelReport>& channels) override {
    Post([link, channels](UnitEvents& t) { t.ChannelsAtUnit(link, channels); });
  }
  void UnitNotes(LinkKey link, const std::vector<UnitNote>& notes) override {
    Post([link, notes](UnitEvents& t) { t.UnitNotes(link, notes); });
  }
  void DiscoveryReply(const CheckedReply& reply) override {
    Post([reply](UnitEvents& t) { t.DiscoveryReply(reply); });
  }
  void UnitIdentified(const IdentityRequest& request, const IdentityAnswer& answer) override {
    Post([request, answer](UnitEvents& t) { t.UnitIdentified(request, answer); });
  }

 private:
  template <typename Call>
  void Post(Call call) {
    PostGuarded(receiver, target, log, std::move(call));
  }

  QObject& receiver;
  UnitEvents& target;
  ConsoleLog& log;
};

// The console's lines as calls posted to the bridge's thread, in one queue with the units'
// events, so that the log keeps the order in which things happened here.
class NetworkSide::PostedLog final : public ConsoleLog {
 public:
  PostedLog(QObject& bridge, ConsoleLog& bridgeLog, std::function<void()> repaintValues)
      : receiver(bridge), target(bridgeLog), repaint(std::move(repaintValues)) {}

  void Line(const std::string& line) override {
    Post([line](ConsoleLog& t) { t.Line(line); });
  }
  void RepeatableLine(const std::string& line) override {
    Post([line](ConsoleLog& t) { t.RepeatableLine(line); });
  }
  void LineAboutPeer(const PeerLine& line) override {
    Post([line](ConsoleLog& t) { t.LineAboutPeer(line); });
  }
  // Unlike the lines, this is neither queued nor guarded: repaint runs at once on the calling
  // thread, so it must be fit to be called from there.
  void ValuesChanged() override { repaint(); }

 private:
  template <typename Call>
  void Post(Call call) {
    // The log is both the target and the place for errors, so a line that throws is followed by an
    // attempt to log that failure in the same log.
    PostGuarded(receiver, target, target, std::move(call));
  }

  QObject& receiver;
  ConsoleLog& target;
  std::function<void()> repaint;
};

// The adapters are declared before the links and the bank, so they exist when the links take their
// reference. The console is made in the body, after Load, and so starts on a bank that already
// holds the loaded values.
NetworkSide::NetworkSide(const controller::BankSnapshot& loaded, QObject& bridgeObject,
                         UnitEvents& unitEvents, ConsoleLog& consoleLog,
                         const std::function<void()>& repaint,
                         const platform::DiscoverySocketFactory& factory)
    : postedEvents(std::make_unique<PostedEvents>(bridgeObject, unitEvents, consoleLog)),
      postedLog(std::make_unique<PostedLog>(bridgeObject, consoleLog, repaint)),
      links(*postedEvents),
      bank(links, repaint) {
  bank.Load(loaded);
  console = std::make_unique<ConsoleServer>(bank, *postedLog);
  // A factory may return null for a run without discovery, which is why the methods test scanner
  // before using it.
  scanner = factory ? factory()
                    : std::make_unique<platform::UdpDiscovery>(kDiscoveryPort, kDiscoveryGroup);
}

// The sources go before what they feed: the scanner's callback holds this object, and the console
// works on the bank, which works on the links. After a Drain, StopAll runs here a second time.
NetworkSide::~NetworkSide() {
  if (scanner) scanner->StopListening();
  scanner.reset();
  console.reset();
  links.StopAll();
}

bool NetworkSide::ActivateScan(bool& wasListening) {
  if (!scanner) return false;
  // Read before Activate, which would hide whether an earlier scan was still listening. With no
  // scanner the caller's value stays untouched.
  wasListening = scanner->Listening();
  scanner->Activate(
      [this](const std::uint8_t* data, std::size_t length, const platform::Ipv4Bytes& sender) {
        ScannerRead(data, length, sender);
      });
  return true;
}

void NetworkSide::SendProbe() {
  // Without a listening socket this quietly does nothing, so ActivateScan has to come first.
  if (scanner && scanner->Listening()) scanner->SendProbe(BuildProbe());
}

void NetworkSide::StopScanListening() {
  if (scanner) scanner->StopListening();
}

void NetworkSide::ScannerRead(const std::uint8_t* data, std::size_t length,
                              const platform::Ipv4Bytes& sender) {
  const CheckedReply reply = CheckReply(data, length, sender);
  // Datagrams judged to be no reply at all end here; any other verdict travels on with its reply.
  if (reply.verdict != ReplyVerdict::NoReply) postedEvents->DiscoveryReply(reply);
}

void NetworkSide::Drain(std::chrono::milliseconds deadline) {
  // Reading comes before closing, so that the console's last changes are in the links before
  // Flush.
  console->ReadWhatArrived();
  console->StopListening();
  links.Flush();
  if (!links.Drained()) {
    // Only this wait runs the thread's loop from inside a call: nothing else is left to serve.
    QEventLoop loop;
    QTimer poll;
    // Two timers can end the loop, whichever comes first: this poll once the queues are empty, or
    // the single shot at the deadline. Queues that empty 12 ms into the wait are noticed at about
    // the 15 ms tick.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (links.Drained()) loop.quit();
    });
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    poll.start(kDrainPollMs);
    loop.exec();
  }
  links.StopAll();
}
