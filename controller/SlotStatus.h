#pragma once

namespace controller {

// A slot's status is a plain int of two bits: the status strip paints it and tests read it.
// Bit 0 means two things. Until the ready bit is set it says the slot was started; once the unit
// is ready it mirrors the unit's +48V master switch. A "master off" report that arrives before the
// unit is ready therefore moves a started slot back to 0 (1 -> 0), and its box shows red until
// ready.
constexpr int kSlotStartedOrMaster = 1 << 0;
constexpr int kSlotReadyBit = 1 << 1;

constexpr int kSlotNotRunning = 0;
constexpr int kSlotStarted = kSlotStartedOrMaster;
constexpr int kSlotReadyMasterOff = kSlotReadyBit;
constexpr int kSlotReadyMasterOn = kSlotReadyBit | kSlotStartedOrMaster;

constexpr bool IsReady(int status) {
  return (status & kSlotReadyBit) != 0;
}

// Meaningful only once the unit is ready.
constexpr bool IsMasterPhantomOn(int status) {
  return IsReady(status) && (status & kSlotStartedOrMaster) != 0;
}

constexpr int WithReady(int status) {
  return status | kSlotReadyBit;
}

constexpr int WithMasterPhantom(int status, bool on) {
  return on ? status | kSlotStartedOrMaster : status & ~kSlotStartedOrMaster;
}

}  // namespace controller
