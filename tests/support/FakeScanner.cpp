/*
 * Stands in for a discovery socket and records what it is asked to do in a state shared with the
 * test. The program's calls go through FakeScanner, which counts openings and stops and keeps the
 * probes; the test's datagrams go the other way, through DeliverAs to the stored receiver. One
 * mutex guards both directions, and datagrams reach the receiver on the thread where the fake was
 * activated.
 */
#include "tests/support/FakeScanner.h"

#include <QHostAddress>
#include <QThread>
#include <QtEndian>
#include <cstring>

#include "platform/NetworkThread.h"
#include "platform/SocketError.h"

namespace testsupport {
namespace {

class FakeScanner : public platform::DiscoverySocket {
 public:
  explicit FakeScanner(std::shared_ptr<FakeScannerState> state) : state_(std::move(state)) {}
  ~FakeScanner() override {
    const std::lock_guard guard(state_->lock);
    // Another fake on the same state may have been activated since, so only a pointer to this
    // fake's own context is cleared. context_ is destroyed after this body, when no new post can
    // pick it up.
    if (state_->activatedOn == context_.get()) state_->activatedOn = nullptr;
  }
  FakeScanner(const FakeScanner&) = delete;
  FakeScanner& operator=(const FakeScanner&) = delete;

  void Activate(Receiver receiver) override {
    const std::lock_guard guard(state_->lock);
    if (state_->listening) return;
    // Thrown before anything is changed, so a failed activation counts no opening and leaves the
    // old receiver in place.
    if (!state_->failActivation.empty()) throw platform::SocketError(state_->failActivation);
    ++state_->openings;
    state_->listening = true;
    state_->receiver = std::move(receiver);
    if (!context_) context_ = std::make_unique<QObject>();
    state_->activatedOn = context_.get();
  }
  bool Listening() const override {
    const std::lock_guard guard(state_->lock);
    return state_->listening;
  }
  void SendProbe(const std::vector<std::uint8_t>& datagram) override {
    const std::lock_guard guard(state_->lock);
    if (!state_->failSend.empty()) throw platform::SocketError(state_->failSend);
    state_->probes.push_back(datagram);
  }
  void StopListening() override {
    const std::lock_guard guard(state_->lock);
    // A repeated stop is not counted: stops grows only when listening really ends.
    if (!state_->listening) return;
    state_->listening = false;
    ++state_->stops;
  }

 private:
  std::shared_ptr<FakeScannerState> state_;
  std::unique_ptr<QObject> context_;  // on the thread of the first activation
};

}  // namespace

void FakeScannerState::Deliver(const std::vector<std::uint8_t>& datagram) const {
  // The address is taken from bytes 8 to 11, so a datagram shorter than 12 bytes is delivered as
  // from 0.0.0.0.
  constexpr std::size_t kNamedAddress = 8;
  platform::Ipv4Bytes named{};
  if (datagram.size() >= kNamedAddress + named.size()) {
    std::memcpy(named.data(), datagram.data() + kNamedAddress, named.size());
  }
  DeliverAs(datagram, named);
}

void FakeScannerState::DeliverFrom(const std::vector<std::uint8_t>& datagram,
                                   const std::string& sender) const {
  platform::Ipv4Bytes from{};
  qToBigEndian(QHostAddress(QString::fromStdString(sender)).toIPv4Address(), from.data());
  DeliverAs(datagram, from);
}

void FakeScannerState::DeliverAs(const std::vector<std::uint8_t>& datagram,
                                 const platform::Ipv4Bytes& from) const {
  std::unique_lock guard(lock);
  if (!listening || !receiver || activatedOn == nullptr) return;
  if (activatedOn->thread() == QThread::currentThread()) {
    // The receiver is copied and the lock released before the call, because the receiver may call
    // back into the fake, and its methods take the same non-recursive mutex.
    const platform::DiscoverySocket::Receiver deliver = receiver;
    guard.unlock();
    deliver(datagram.data(), datagram.size(), from);
    return;
  }
  // Posted under the lock, so that the fake, which clears activatedOn under it, outlives the post.
  platform::PostTo(activatedOn, [state = shared_from_this(), datagram, from] {
    std::unique_lock running(state->lock);
    // Checked again because listening may have stopped between the post and its run.
    if (!state->listening || !state->receiver) return;
    const platform::DiscoverySocket::Receiver deliver = state->receiver;
    running.unlock();
    deliver(datagram.data(), datagram.size(), from);
  });
}

platform::DiscoverySocketFactory FakeScannerFactory(std::shared_ptr<FakeScannerState> state) {
  return [state] { return std::make_unique<FakeScanner>(state); };
}

}  // namespace testsupport
