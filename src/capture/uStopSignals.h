// uStopSignals: the signals that end a capture from outside (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE) ask it to stop instead of ending it on the spot, so
// it can remove its temporary file and then end with the signal's status. Depends
// on uInterruptCleanup (the list of signals) only.
#pragma once

// Installs the handlers of the stop signals; each only notes the signal. A
// signal that is ignored when this is called (as under nohup, or in a background
// job of a script) stays ignored.
void InstallStopSignals();
// Whether one of the stop signals has arrived since InstallStopSignals.
bool StopRequested();
// The signal that arrived last, or 0.
int StopSignal();
// Ends the process with the caught signal's status: restores the signal's default
// action and raises it again. Returns only when no signal was caught.
void EndWithSignal();
