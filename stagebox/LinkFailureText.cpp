/*
 * Puts link failures into short phrases: ConnectFailureText for an attempt that never connected,
 * LinkFailureText for a connection that broke, NotReadyText for a start-up that took too long. The
 * same system code can read differently in the first two, as ETIMEDOUT does.
 */
#include "stagebox/LinkFailureText.h"

#include <cerrno>

#include "platform/SystemError.h"
#include "stagebox/UnitReader.h"

namespace tio {
namespace {

// Whole seconds are shown as such: 5000 gives "5 s", 1500 gives "1500 ms".
std::string DurationText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string SystemFailureText(const std::string& what, int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:  // a unit that closes with lines of ours unread resets the connection
      return "the unit closed the connection";
    case ETIMEDOUT:
      // Keep-alive probes or data that the unit never acknowledged.
      return "the unit stopped answering";
    default:
      // Zero means that no system code is known, so no system text is added: "reading failed".
      return error == 0 ? what + " failed" : platform::SystemErrorText(what + " failed", error);
  }
}

}  // namespace

std::string ConnectFailureText(int error, const std::string& clientError,
                               std::chrono::milliseconds connectTimeout) {
  switch (error) {
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      // Names the limit the caller passed in, not a measured time.
      return "no answer in " + DurationText(connectTimeout);
    default:
      return clientError;
  }
}

std::string LinkFailureText(const LinkFailure& failure) {
  using Kind = LinkFailure::Kind;
  switch (failure.kind) {
    case Kind::Closed:
      return "the unit closed the connection";
    case Kind::LineTooLong:
      return "line longer than " + std::to_string(UnitReader::kMaxLineLength) + " bytes";
    case Kind::ReadError:
      return SystemFailureText("reading", failure.error);
    case Kind::SendError:
      return SystemFailureText("sending", failure.error);
    case Kind::SendTimedOut:
      return "the unit took no data for " + DurationText(kStallLimit);
    // Leaves the switch for the general text below, as a value outside the enumeration would.
    case Kind::None:
      break;
  }
  return "the connection failed";
}

std::string NotReadyText(std::chrono::milliseconds limit) {
  return "not ready within " + DurationText(limit);
}

}  // namespace tio
