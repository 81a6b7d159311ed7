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
    std::function<bool(RecordingKind)> isDown)
{
    return std::shared_ptr<HotkeyHold>(new HotkeyHold(std::move(onChange), std::move(isDown)));
}

HotkeyHold::HotkeyHold(std::function<void(bool)> onChange, std::function<bool(RecordingKind)> isDown)
    : m_onChange(std::move(onChange))
    , m_isDown(std::move(isDown))
{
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
    if (holds != m_told) {
        m_told = holds;
        if (m_onChange)
            m_onChange(holds);
    }
    if (holds)
        return;
    for (const Resumer<void>& waiting : std::exchange(m_waiting, {}))
        waiting.resume();
}

Task<void> HotkeyHold::untilReleased(std::weak_ptr<HotkeyHold> owner, Scheduler& scheduler, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::shared_ptr<HotkeyHold> hold = owner.lock();
    if (!hold)
        co_return;
    std::optional<RecordingKind> held = hold->holding();
    if (!held)
        co_return;
    const RecordingKind first = *held;
    Log::info(fmt::format("The {} is held for the next recording: the text waits for its release", keyName(first)));
    const Scheduler::TimePoint begun = scheduler.now();
    while (held) {
        // The keyboard says the key is up before its release has reached the program (a busy
        // desktop), or after the release was lost (the keyboard monitor stopped meanwhile).
        if (hold->m_isDown && !hold->m_isDown(*held)) {
            hold->released(*held);
            held = hold->holding();
            continue;
        }
        std::erase_if(hold->m_waiting, [](const Resumer<void>& waiting) { return waiting.isSettled(); });
        auto arm = [owner, token](const Resumer<void>& resumer) {
            resumer.failOnCancel(token);
            resumer.resumeAfter(recheck, {});
            if (const auto hold = owner.lock())
                hold->m_waiting.push_back(resumer);
        };
        hold.reset();
        co_await resumeOnce<void>(scheduler, std::move(arm));
        hold = owner.lock();
        if (!hold)
            co_return;
        held = hold->holding();
    }
    const double seconds = scheduler.secondsSince(begun);
    if (hold->m_letGo) {
        Log::info(fmt::format(
            "The recording held by the {} was dropped after {:.1f}s: the text goes in now", keyName(first), seconds));
    } else {
        Log::info(fmt::format("The {} was released after {:.1f}s: the text goes in now", keyName(first), seconds));
    }
}

} // namespace tamblor
