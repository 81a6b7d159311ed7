/*
 * Tracks which trigger keys are held for a recording and lets a finished text wait until none is.
 * Presses, releases and letGo() set the two flags and end in changed(), which reports a change of
 * the overall hold and then wakes the waiting coroutines. untilReleased() sleeps until such a
 * wake-up, a timer or a cancellation, and then looks at the flags again. It holds the owner only
 * weakly while it sleeps, so a wait does not keep the object alive.
 */
#include "dictation/HotkeyHold.h"

#include "settings/Log.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace tamblor {
namespace {

std::string keyName(RecordingKind kind)
{
    return kind == RecordingKind::note ? "note key" : "dictation key";
}

} // namespace

std::shared_ptr<HotkeyHold> HotkeyHold::create(std::function<void(bool)> onChange,
    std::function<bool(RecordingKind)> isDown,
    std::function<void()> onShownWaitChange)
{
    return std::shared_ptr<HotkeyHold>(
        new HotkeyHold(std::move(onChange), std::move(isDown), std::move(onShownWaitChange)));
}

HotkeyHold::HotkeyHold(std::function<void(bool)> onChange,
    std::function<bool(RecordingKind)> isDown,
    std::function<void()> onShownWaitChange)
    : m_onChange(std::move(onChange))
    , m_isDown(std::move(isDown))
    , m_onShownWaitChange(std::move(onShownWaitChange))
{
}

void HotkeyHold::setKeys(Key dictation, Key note)
{
    m_dictationKey = std::move(dictation);
    m_noteKey = std::move(note);
}

std::string HotkeyHold::heldName() const
{
    return key(holding().value_or(RecordingKind::dictation)).name;
}

void HotkeyHold::showWait(std::optional<std::string> name)
{
    // A waiting text calls this on each round after showAfter; the comparison keeps the listener
    // from hearing the same name again.
    if (name == m_shownWait)
        return;
    m_shownWait = std::move(name);
    if (m_onShownWaitChange)
        m_onShownWaitChange();
}

void HotkeyHold::pressed(RecordingKind kind)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    down(kind) = true;
    m_letGo = false;
    changed();
}

void HotkeyHold::released(RecordingKind kind)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    down(kind) = false;
    changed();
}

void HotkeyHold::letGo()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // With nothing held, m_letGo keeps its value, so it still tells how the last hold ended.
    if (!holding())
        return;
    m_dictationDown = false;
    m_noteDown = false;
    m_letGo = true;
    changed();
}

std::optional<RecordingKind> HotkeyHold::holding() const
{
    if (m_dictationDown)
        return RecordingKind::dictation;
    if (m_noteDown)
        return RecordingKind::note;
    return std::nullopt;
}

void HotkeyHold::changed()
{
    const bool holds = holding().has_value();
    // With both keys down, releasing one leaves holding() set, so the listener hears nothing and
    // the texts go on waiting until the second key is up.
    if (holds != m_told) {
        m_told = holds;
        if (m_onChange)
            m_onChange(holds);
    }
    if (holds)
        return;
    // The list is emptied before anyone is resumed, so a text that starts waiting again joins the
    // new list and not the one being walked.
    for (const Resumer<void>& waiting : std::exchange(m_waiting, {}))
        waiting.resume();
}

Task<bool> HotkeyHold::untilReleased(std::weak_ptr<HotkeyHold> owner, Scheduler& scheduler, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::shared_ptr<HotkeyHold> hold = owner.lock();
    if (!hold)
        co_return true;
    std::optional<RecordingKind> held = hold->holding();
    if (!held)
        co_return true;
    const RecordingKind first = *held;
    Log::info(fmt::format("The {} is held for the next recording: the text waits for its release", keyName(first)));
    const Scheduler::TimePoint begun = scheduler.now();
    // The pill names the key while the text waits for it, and no longer once the wait is over,
    // however it ends.
    struct Shown {
        std::weak_ptr<HotkeyHold> owner;
        bool shown = false;
        ~Shown()
        {
            if (const auto hold = shown ? owner.lock() : nullptr)
                hold->showWait(std::nullopt);
        }
    } shown{owner};
    bool stillDown = false;
    while (held) {
        // The keyboard says the key is up before its release has reached the program (a busy
        // desktop), or after the release was lost (the keyboard monitor stopped meanwhile).
        if (hold->m_isDown && !hold->m_isDown(*held)) {
            // Goes through released() so that the listener and other waiting texts learn of it
            // too. The other trigger key may still be down, hence the new look at holding().
            hold->released(*held);
            held = hold->holding();
            continue;
        }
        const Scheduler::Duration waited = scheduler.now() - begun;
        // The limit is that of the key held now, but the time counts from the start of the wait,
        // even if the hold has passed from one key to the other.
        const Scheduler::Duration limit = hold->key(*held).limit;
        if (waited >= limit) {
            stillDown = true;
            break;
        }
        // The sleep is cut short so that neither deadline is overshot. After 1.5s of waiting it is
        // 0.5s, which brings the pill at 2s; with a 300s limit, after 299.6s it is 0.4s.
        Scheduler::Duration next = std::min<Scheduler::Duration>(recheck, limit - waited);
        if (waited >= showAfter) {
            shown.shown = true;
            hold->showWait(hold->key(*held).name);
        } else {
            next = std::min<Scheduler::Duration>(next, showAfter - waited);
        }
        // A round ended by its timer leaves its settled resumer in the list; without this a long
        // hold would add one with every recheck.
        std::erase_if(hold->m_waiting, [](const Resumer<void>& waiting) { return waiting.isSettled(); });
        auto arm = [owner, token, next](const Resumer<void>& resumer) {
            resumer.failOnCancel(token);
            resumer.resumeAfter(next, {});
            if (const auto hold = owner.lock())
                hold->m_waiting.push_back(resumer);
        };
        // Gives up the strong reference for the sleep; the owner may be gone afterwards, and then
        // there is no key left to wait for.
        hold.reset();
        co_await resumeOnce<void>(scheduler, std::move(arm));
        hold = owner.lock();
        if (!hold)
            co_return true;
        held = hold->holding();
    }
    const double seconds = scheduler.secondsSince(begun);
    if (stillDown) {
        Log::error(fmt::format("The {} ({}) was still down after {:.0f}s, the longest a recording may last: the text "
                               "doesn't wait for it any longer",
            keyName(*held), hold->key(*held).name, seconds));
        co_return false;
    }
    if (hold->m_letGo) {
        Log::info(fmt::format(
            "The recording held by the {} was dropped after {:.1f}s: the text goes in now", keyName(first), seconds));
    } else {
        Log::info(fmt::format("The {} was released after {:.1f}s: the text goes in now", keyName(first), seconds));
    }
    co_return true;
}

} // namespace tamblor
