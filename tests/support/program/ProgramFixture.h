#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/bridge/BridgeFixture.h"
#include "window/MainWindow.h"

namespace testsupport {

// The bridge fixture with the main window as the bridge's view.
class ProgramFixture : public BridgeFixture {
 protected:
  ~ProgramFixture() override;

  // Creates the main window and its bridge (which runs start-up).
  MainWindow& Start(std::vector<std::string> hostAddresses = {"127.0.0.1"});
  // Destroys it (which runs shutdown).
  void Stop() override;

  QStringList Log() const override;

  std::unique_ptr<MainWindow> window;
};

}  // namespace testsupport
