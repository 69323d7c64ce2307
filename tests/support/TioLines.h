#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The nine lines a unit receives when its connection starts, in order.
inline const std::vector<std::string> kTioStartLines = {"scpmode encoding utf8",
                                                        "scpmode valuetype raw",
                                                        "devinfo deviceid",
                                                        "get IO:Current/Dev/48VMasterOn 0 0",
                                                        "devinfo inputport",
                                                        "devinfo outputport",
                                                        "devinfo category",
                                                        "devinfo devicename",
                                                        "prmnum"};

}  // namespace testsupport
