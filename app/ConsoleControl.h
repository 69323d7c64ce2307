#pragma once

// Windows' console control handler (Ctrl+C, Ctrl+Break, the console window closed, log-off,
// shut-down): asks the run to end as a stop signal does on Linux. For the events after which
// Windows ends the process as soon as the handler returns, it returns once the run has shut
// down, or after a time limit. Called on a thread of the system's own.
int OnConsoleControl(unsigned long event);
