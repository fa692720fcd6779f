// Restarting the PC. The install worker ends a prepared install with
// RebootNow; tests put a recorder in place of the real restart with
// SetRestartFunction (the real one ends every windowed program of a Wine
// prefix).
#pragma once

#include <functional>

// Restarts the PC at once; true when the system accepted the restart.
using RestartFunction = std::function<bool()>;

// Enables the shutdown privilege of this process and asks for a forced
// restart (ExitWindowsEx with EWX_REBOOT | EWX_FORCE), or calls the function
// put in place. True when the restart was accepted.
bool RebootNow();

// Puts `restart` in place of the real restart (empty: the real one again)
// and returns the one it replaces (empty for the real one). Set it while no
// install runs.
RestartFunction SetRestartFunction(RestartFunction restart);
