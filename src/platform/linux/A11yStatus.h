#pragma once

#include <chrono>
#include <optional>
#include <string>

// The desktop-wide accessibility switch: org.a11y.Status IsEnabled, kept by the accessibility bus
// launcher (org.a11y.Bus on the session bus). Toolkits expose their applications' trees while it
// is on. Every call blocks its thread for at most its limit: never on the main thread.
namespace tamblor::A11yStatus {

// How long the launcher may take at the program's start. It is the desktop's own service, not an
// application, and on a busy machine it answers late, above all while it starts the accessibility
// bus itself: an answer that comes after a short limit still counts, and a switch it applied after
// the caller stopped waiting is on all the same.
inline constexpr std::chrono::milliseconds startLimit{3000};

// Reads the switch; none when no answer came within the limit. `busAddress` names a bus to ask
// instead of the session bus.
std::optional<bool> read(std::chrono::milliseconds limit, const std::string& busAddress = {});
// Sets the switch to on: true when the launcher said so within the limit.
bool set(std::chrono::milliseconds limit, const std::string& busAddress = {});
// Switches desktop accessibility on and tells whether it is on: a switch that reads on is left
// alone; otherwise it is set, and when the setting got no answer (or was refused) it is read once
// more, for the launcher may have applied it after all, or another program switched it on
// meanwhile. Reading and setting share the limit; the second reading has a limit of its own, so
// it all takes at most twice the limit.
bool switchOn(std::chrono::milliseconds limit = startLimit, const std::string& busAddress = {});

} // namespace tamblor::A11yStatus
