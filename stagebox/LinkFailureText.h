#pragma once

#include <chrono>
#include <string>

#include "platform/TcpClient.h"

// Why a unit's link failed, in the words of the unit's problem line.
namespace tio {

// A connect that failed with the system's error code; clientError is the client's own text of it.
std::string ConnectFailureText(int error, const std::string& clientError,
                               std::chrono::milliseconds connectTimeout);
// A connection that failed after it was made.
std::string LinkFailureText(const platform::LinkFailure& failure);
// A unit that was connected but not ready within the start-up's limit.
std::string NotReadyText(std::chrono::milliseconds limit);

}  // namespace tio
