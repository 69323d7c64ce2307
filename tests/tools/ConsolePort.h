#pragma once

#include <QTcpServer>

// A listener on loopback at the port, as the program's console port is.
void Listen(QTcpServer& listener, int port);
