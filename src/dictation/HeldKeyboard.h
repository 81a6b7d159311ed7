#pragma once

#include "platform/KeyboardGrab.h"
#include "support/Scheduler.h"
#include "text/TextDesktop.h"

#include <functional>
#include <memory>
#include <optional>

namespace tamblor {

// Another window holding the whole keyboard, as the dictations meet it: what the keyboard looked
// like when the latest recording started (a grab there then, and still there with the same window
// focused, is the focused application's own: KeyboardGrab::heldByFocusedWindow), and the jobs
// that wait for another window to let go of it. While one waits, and for a moment after, a key
// that reaches the program (the Escape that closed that window's menu) belongs to that window:
// the key monitor tells that apart only for a window that holds the keyboard, and a menu over the
// focused window (Chromium's) may hold none. Made with create(); main thread.
class HeldKeyboard final {
public:
    // `onWaitChange` runs whenever a job starts or stops waiting.
    static std::shared_ptr<HeldKeyboard> create(Scheduler& scheduler, std::function<void()> onWaitChange);

    // What a look at the keyboard found; empty until its answer has come.
    using Look = std::shared_ptr<const std::optional<KeyboardGrab::Sight>>;

    // Looks at the keyboard as a recording starts, on the desktop's background executor; the
    // answer arrives through the scheduler.
    void lookAtRecordingStart(const TextDesktop& desktop);
    // That look, for the latest recording; null before the first recording.
    Look atRecordingStart() const { return m_atStart; }

    // Marks a job as waiting for the keyboard while it lives. Holds the owner weakly.
    class Wait final {
    public:
        explicit Wait(std::weak_ptr<HeldKeyboard> owner);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

    private:
        std::weak_ptr<HeldKeyboard> m_owner;
    };

    // A job waits for the keyboard now.
    bool jobWaits() const { return m_waiting > 0; }
    // A job waits now or let go less than half a second ago: the key that closed the other
    // window's menu reaches this program a moment after that window let go.
    bool keysGoElsewhere() const;

private:
    HeldKeyboard(Scheduler& scheduler, std::function<void()> onWaitChange);
    void waitChanged(int by);

    Scheduler& m_scheduler;
    std::function<void()> m_onWaitChange;
    int m_waiting = 0;
    std::optional<Scheduler::TimePoint> m_backAt;
    Look m_atStart;
};

} // namespace tamblor
