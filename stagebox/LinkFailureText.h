#pragma once

#include <chrono>
#include <string>

// Why a unit's link failed, in the words of the unit's problem line.
namespace tio {

// A unit that takes no data this long fails its link.
inline constexpr std::chrono::milliseconds kStallLimit{1000};

// Why a connection failed after it was made.
struct LinkFailure {
  enum class Kind { None, Closed, LineTooLong, ReadError, SendError, SendTimedOut };
  Kind kind = Kind::None;
  int error = 0;  // the system's error code of a ReadError or SendError; 0 when there is none
};

// A connect that failed with the system's error code; clientError is the client's own text of it.
std::string ConnectFailureText(int error, const std::string& clientError,
                               std::chrono::milliseconds connectTimeout);
// A connection that failed after it was made.
std::string LinkFailureText(const LinkFailure& failure);
// A unit that was connected but not ready within the start-up's limit.
std::string NotReadyText(std::chrono::milliseconds limit);

}  // namespace tio
