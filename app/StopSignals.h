#pragma once

class QCoreApplication;

// SIGINT, SIGTERM and SIGHUP end the run as closing the window does, so shutdown runs in full and
// saves. Catch them as early as possible; a signal that arrives before the event loop runs ends
// the run as soon as it starts.
void CatchStopSignals();
void QuitOnStopSignals(QCoreApplication& app);
