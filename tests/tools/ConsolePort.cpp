/*
 * Binds a listener to loopback past any configured proxy; a failed bind fails the test.
 */
#include "tests/tools/ConsolePort.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>

void Listen(QTcpServer& listener, int port) {
  listener.setProxy(QNetworkProxy::NoProxy);
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
      << listener.errorString().toStdString();
}
