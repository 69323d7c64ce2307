#pragma once

// What the process needs before anything else runs. On Linux a peer or a reader that went away
// is an error to handle, never the end of the process (SIGPIPE). On Windows, where the program
// is a window program, its standard streams reach the console it was started from, if any.
void PrepareProcess();
// A headless run's log reaches a console: on Windows a console of its own when it was started
// without one and without its standard error led elsewhere.
void ProvideConsole();
