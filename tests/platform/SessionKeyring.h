#pragma once

#include <optional>
#include <string>

namespace tamblor::testing {

// The desktop session's gnome-keyring as a user changes it: its default collection locked and
// unlocked again with the session's password, its service stopped and started again. Every call
// waits for the change (at most a few seconds) and says whether it happened.
namespace SessionKeyring {

bool lock();
// Unlocks with the password tests/desktop/session started the keyring with; no prompt shows.
bool unlock();
bool isLocked();
// The process that owns the Secret Service's name on the session bus now; none when no service runs.
std::optional<int> servicePid();
// Ends the running service (SIGTERM to its process). The next request to the service starts a
// new one through the bus, with the keyring locked, as a desktop's bus does.
bool stopService();
// Starts a service unlocked, as the session does.
bool startUnlocked();
// Stops the running service's process (SIGSTOP) without ending it: it keeps its name and answers
// nothing until resume() (SIGCONT), as a hung service. True when one was stopped.
bool pause();
bool resume();
// Where the paused service and the service's name stand, for a failure's message: "paused pid N
// (stopped | running | gone); the name is owned by pid M (| nobody)".
std::string pausedState();
// Leaves a service running and unlocked, for the tests that follow.
bool restore();

} // namespace SessionKeyring
} // namespace tamblor::testing
