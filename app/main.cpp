#include <QApplication>

#include "controller/TNetworkGainManager.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TNetworkGainManager window;
  window.show();
  return app.exec();
}
