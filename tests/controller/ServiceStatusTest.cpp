/*
 * Checks the one-line status text built from a snapshot of the bridge: the console part first,
 * then the slots' states. The snapshots form a chain, each a copy of the one before with a few
 * fields changed, so a change to an early one reaches those after it.
 */
#include <gtest/gtest.h>

#include "controller/ServiceStatus.h"
#include "controller/SlotStatus.h"

namespace {

using controller::ServiceSnapshot;

// A slot with a usable address; the tests vary just its state and whether it is retrying.
ServiceSnapshot::Slot Unit(int status, bool retrying = false) {
  return {"10.0.0.31", true, status, retrying};
}

// The line `systemctl status` shows, from what the bridge knows at that moment.
TEST(ServiceStatus, OneLineTellsTheConsoleAndEverySlot) {
  struct Case {
    const char* name;
    ServiceSnapshot snapshot;
    std::string text;
  };
  ServiceSnapshot show;
  show.port = 27659;
  show.listening = true;
  show.console = "10.0.0.5";
  show.hasLocalAddress = true;
  // The last slot is left empty and reads "not assigned"; both master states read "ready".
  show.slotStates = {Unit(controller::kSlotReadyMasterOn), Unit(controller::kSlotNotRunning, true),
                     Unit(controller::kSlotReadyMasterOff), ServiceSnapshot::Slot{}};
  ServiceSnapshot waiting = show;
  waiting.console.clear();
  // With automatic reconnection off, a stopped slot waits for Start TIO, unless it is already
  // retrying, as TIO 4 is.
  waiting.autoReconnect = false;
  waiting.slotStates = {Unit(controller::kSlotStarted), Unit(controller::kSlotNotRunning),
                        ServiceSnapshot::Slot{"1.2.3", false, 0, false},
                        Unit(controller::kSlotNotRunning, true)};
  ServiceSnapshot closed = waiting;
  closed.listening = false;
  closed.port = 80;
  closed.autoReconnect = true;
  closed.slotStates[1] = Unit(controller::kSlotNotRunning);
  ServiceSnapshot offline = closed;
  // Without a local address one phrase replaces the slot list, although the slot states are still
  // filled in.
  offline.hasLocalAddress = false;
  const std::vector<Case> cases = {
      {"a show", show,
       "console 10.0.0.5 connected; TIO 1 ready, TIO 2 no connection (trying), TIO 3 ready, TIO 4 "
       "not assigned"},
      {"waiting for the console and for Start TIO", waiting,
       "console not connected (port 27659); TIO 1 connecting, TIO 2 no connection (waiting for "
       "Start TIO), TIO 3 no valid address, TIO 4 no connection (trying)"},
      {"a port that could not be opened", closed,
       "console port 80 not open; TIO 1 connecting, TIO 2 no connection, TIO 3 no valid address, "
       "TIO 4 no connection (trying)"},
      {"no address to start the units from", offline,
       "console port 80 not open; no local network address, no TIO started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(controller::ServiceStatusText(c.snapshot), c.text);
  }
}

}  // namespace
