#pragma once

#include "support/Cancellation.h"
#include "support/Task.h"
#include "text/TextDesktop.h"

#include <chrono>

namespace tamblor::KeyboardWait {

using namespace std::chrono_literals;

// How often the keyboard is asked about while another program holds it, and for how long.
inline constexpr std::chrono::milliseconds step = 100ms;
inline constexpr std::chrono::milliseconds limit = 10s;

// Whether keys posted now reach the focused window. While another program holds the whole keyboard
// (an open menu, a password prompt, a screen lock) they would go to that program instead, so this
// waits for it to let go, asking every `step` for at most `limit`: true once the keyboard is free
// (at once when nobody holds it, or when the desktop can't tell), false when it is still held at
// the end. Main thread; throws Cancelled when the token fires.
Task<bool> untilFree(TextDesktop desktop, CancellationToken token);

} // namespace tamblor::KeyboardWait
