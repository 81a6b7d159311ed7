#pragma once

#include "platform/KeyboardGrab.h"
#include "support/Cancellation.h"
#include "support/Task.h"
#include "text/TextDesktop.h"

#include <chrono>

namespace tamblor::KeyboardWait {

using namespace std::chrono_literals;

// How often the keyboard is asked about while another program holds it, and for how long.
inline constexpr std::chrono::milliseconds step = 100ms;
inline constexpr std::chrono::milliseconds limit = KeyboardGrab::waitLimit;

// Waits for another program that holds the whole keyboard now (an open menu, a password prompt, a
// screen lock) to let go of it, for keys posted meanwhile would go to that program instead: asks
// every `step` for at most `limit`; true once the keyboard is free, false when it is still held
// at the end. Main thread; throws Cancelled when the token fires.
Task<bool> untilLetGo(TextDesktop desktop, CancellationToken token);

} // namespace tamblor::KeyboardWait
