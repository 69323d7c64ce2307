#pragma once

namespace testsupport {

// What every test process does before its application object exists: no SIGPIPE, a network
// namespace of its own (before any thread starts) and a private runtime folder. Returns whether
// the namespace could be entered.
bool PrepareTestProcess();

// Runs the suite's tests once the application object exists.
int RunTests(int argc, char** argv, bool isolated);

}  // namespace testsupport
