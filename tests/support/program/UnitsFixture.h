#pragma once

#include "tests/support/bridge/LoopbackUnits.h"
#include "tests/support/program/ProgramFixture.h"

namespace testsupport {

// The whole program on loopback, talking to simulated units and a console.
class UnitsFixture : public ProgramFixture, public LoopbackUnits {
 protected:
  UnitsFixture() : LoopbackUnits(static_cast<BridgeFixture&>(*this)) {}
  ~UnitsFixture() override;

  // Keeps the stored channels, then starts the program.
  MainWindow& StartProgram();
  // The user picks "Start TIO" in the popup menu.
  void ChooseStartTio();
};

}  // namespace testsupport
