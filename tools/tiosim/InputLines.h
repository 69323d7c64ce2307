#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace tiosim {

// Hands each non-empty line of standard input to `take` until input ends or `stop` is set; it
// looks at `stop` at least every 200 ms.
void ReadInputLines(const std::function<void(const std::string&)>& take,
                    const std::atomic<bool>& stop);

}  // namespace tiosim
