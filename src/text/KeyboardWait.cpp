/*
 * Polls until no other window holds the keyboard, as a coroutine that suspends between questions
 * so that the main thread stays free.
 */
#include "text/KeyboardWait.h"

#include "platform/KeyboardGrab.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Scheduler.h"

#include <fmt/format.h>

namespace tamblor::KeyboardWait {

Task<bool> untilLetGo(TextDesktop desktop, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Log::info("The keyboard is held by another window (an open menu, a password prompt or a screen lock): the "
              "text waits for it");
    Scheduler& scheduler = *desktop.scheduler;
    const Scheduler::TimePoint begun = scheduler.now();
    bool free = false;
    while (!free && scheduler.now() - begun < limit) {
        // Sleeping comes before the first question; a sleep cut short ends the loop, and the token
        // check below then decides whether to throw.
        const bool slept = co_await scheduler.sleep(step, token);
        if (!slept) {
            break;
        }
        // Without a keyboardGrab there is nothing to ask, so the keyboard counts as free.
        free = !desktop.keyboardGrab || !desktop.keyboardGrab->isHeldElsewhere();
    }
    token.throwIfCancelled();
    if (free) {
        Log::info(fmt::format("The keyboard is free again after {:.1f}s", scheduler.secondsSince(begun)));
    }
    co_return free;
}

} // namespace tamblor::KeyboardWait
