/*
 * Checks that work handed to a NetworkThread runs on that one thread, in order, and that results
 * and exceptions come back to the caller of Run. Post only queues a call, while Run waits for its
 * own, so a Run after the posts also serves as the point from which their effects can be read. The
 * other tests cover a receiver that dies before its call and a socket that lives on the thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTcpServer>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/NetworkThread.h"
#include "tests/support/Wait.h"

namespace {

TEST(NetworkThread, CallsRunThereInPostingOrderAndRunHandsBackResultsAndErrors) {
  platform::NetworkThread network;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      network.Post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
  });
  // With the poster joined, all 100 calls are queued ahead of the Run below; once that returns,
  // both vectors are complete and can be read here without a lock.
  poster.join();
  const std::thread::id there = network.Run([&] {
    EXPECT_TRUE(network.IsCurrent());
    return std::this_thread::get_id();
  });
  EXPECT_NE(there, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, there);
  EXPECT_FALSE(network.IsCurrent());
  EXPECT_THROW(network.Run([]() -> int { throw std::runtime_error("refused"); }),
               std::runtime_error);
}

TEST(NetworkThread, ACallToAReceiverDestroyedFirstIsDropped) {
  auto receiver = std::make_unique<QObject>();
  bool ran = false;
  // The call waits in this thread's event queue, so the receiver can be destroyed before
  // processEvents would deliver it.
  platform::PostTo(receiver.get(), [&] { ran = true; });
  receiver.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(NetworkThread, ASocketMadeThereServesThere) {
  platform::NetworkThread network;
  std::unique_ptr<QTcpServer> server;
  const bool listening = network.Run([&] {
    server = std::make_unique<QTcpServer>();
    return server->listen(QHostAddress::LocalHost);
  });
  EXPECT_TRUE(listening);
  EXPECT_EQ(server->thread(), network.Context()->thread());
  // A socket object has to be destroyed on the thread it lives in; left to the end of the test, it
  // would be destroyed on this one.
  network.Run([&] { server.reset(); });
}

}  // namespace
