#pragma once

#include <cstdint>

namespace controller {

// How a channel's value at its unit stands beside what the bank asks of it.
enum class UnitAgreement : std::uint8_t {
  AsConsole,      // the unit confirmed what the bank asks, or nothing says otherwise
  Pending,        // sent and not yet answered: not drift
  Refused,        // the unit answered "ERROR" to the bank's value
  Limited,        // the bank asks a gain beyond the unit's range; the unit got the nearest it takes
  ChangedAtUnit,  // the unit says it holds another value (its NOTIFY, or the read-back)
};

// One bank channel as its unit holds it, in the unit's own figures (gain in dB after the pad).
struct ChannelAtUnit {
  UnitAgreement agreement = UnitAgreement::AsConsole;
  bool confirmed = false;  // the unit has told its values at least once
  int askedGain = 0;       // what the bank asks, as sent to the unit
  int unitGain = 0;        // what the unit last confirmed
  bool askedPhantom = false;
  bool unitPhantom = false;
  int lowestGain = 0;  // the unit's range, meaningful when Limited
  int highestGain = 0;
};

constexpr bool Differs(UnitAgreement agreement) {
  return agreement == UnitAgreement::Refused || agreement == UnitAgreement::Limited ||
         agreement == UnitAgreement::ChangedAtUnit;
}

constexpr bool GainDiffers(const ChannelAtUnit& atUnit) {
  return atUnit.confirmed && atUnit.unitGain != atUnit.askedGain;
}

constexpr bool PhantomDiffers(const ChannelAtUnit& atUnit) {
  return atUnit.confirmed && atUnit.unitPhantom != atUnit.askedPhantom;
}

// How many of a channel's two values, gain and +48V, its unit holds otherwise than the console
// asks: 0 unless the channel differs, and at least 1 when it does.
constexpr int DifferingValues(const ChannelAtUnit& atUnit) {
  if (!Differs(atUnit.agreement)) return 0;
  const bool gain = GainDiffers(atUnit) || atUnit.agreement == UnitAgreement::Limited;
  const int values = int{gain} + int{PhantomDiffers(atUnit)};
  return values > 0 ? values : 1;
}

}  // namespace controller
