// uStopSignals: SIGINT and SIGTERM ask the capture to stop instead of ending it on
// the spot, so it can remove its temporary file and then end with the signal's
// status. Depends on nothing else.
#pragma once

// Installs the handlers of SIGINT and SIGTERM; each only notes the signal.
void InstallStopSignals();
// Whether SIGINT or SIGTERM has arrived since InstallStopSignals.
bool StopRequested();
// The signal that arrived last, or 0.
int StopSignal();
// Ends the process with the caught signal's status: restores the signal's default
// action and raises it again. Returns only when no signal was caught.
void EndWithSignal();
