#pragma once

#include <functional>
#include <string>

namespace tiosim {
class SimulatedUnit;
}

namespace faulttest {

// A cable to a unit: a veth pair from this test process's own network namespace into a second
// namespace, both named after the process, so that a test can drop the unit's packets. Everything
// it made is removed when it goes. Needs root and a private network for the test process (see
// TestMain); Error tells why it is not usable.
class UnitCable {
 public:
  UnitCable();
  ~UnitCable();
  UnitCable(const UnitCable&) = delete;
  UnitCable& operator=(const UnitCable&) = delete;

  bool Usable() const { return error.empty(); }
  const std::string& Error() const { return error; }
  // Our end of the cable, and the unit's.
  static std::string LocalAddress() { return "10.200.0.1"; }
  static std::string UnitAddress() { return "10.200.0.2"; }
  // Four addresses on the unit's side, n = 0..3, the unit's first; with the cable pulled a
  // connect to any of them is never answered.
  static std::string AddressBeyond(int n) { return "10.200.0." + std::to_string(2 + n); }

  // Starts the unit with its sockets on the far side of the cable.
  bool StartUnitThere(tiosim::SimulatedUnit& unit);
  // Runs `work` on a thread of its own on the far side, so that the sockets it makes (a console's,
  // say) live there for good; false when the far side cannot be entered.
  bool RunThere(const std::function<void()>& work);
  // The unit's side of the link goes down: from now on every packet to it is lost, and it
  // neither answers nor closes anything.
  bool Pull();
  // The link comes up again.
  bool Plug();

 private:
  std::string Setup();
  bool SetUnitLink(const char* state);

  std::string namespaceName;
  std::string localLink;
  std::string unitLink;
  std::string unitBridge;
  std::string error;
};

}  // namespace faulttest
