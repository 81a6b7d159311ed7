/*
 * Turns raw key events into delegate calls: trigger keys pressed and released, Escape, other keys,
 * Space held to mute, and Return. A passive tap observes lone-modifier triggers, Escape and other
 * keys; filter taps, which can drop an event, take ordinary trigger keys, Space and Return.
 * Callbacks enter through withCore(), which locks the shared Core; Core updates its key state and
 * posts the delegate call, so delegate code does not run under the lock. The monitor owns the taps
 * and the start and stop logic on the main thread. A filter's grab is answered later, in
 * onGrabAnswer().
 */
#include "input/KeyboardMonitor.h"

#include "settings/Log.h"
#include "support/Scheduler.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

namespace tamblor {
namespace {

using Verdict = KeyEvents::Verdict;
using Type = KeyEvent::Type;
using namespace std::chrono_literals;

// Written and read on the main thread only.
double g_lastHotkeyEventTime = 0;

// A tap callback waits at most this long for the monitor's state (the main thread holds it
// only for a few instructions); past it the event passes, so the keyboard never stalls.
constexpr auto lockPatience = 100ms;
// A Space held shorter than this was typing, not a mute.
constexpr auto spaceTypingLimit = 250ms;

double seconds(Scheduler::TimePoint time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The time of a transition: the event's own time unless it is missing or 10 s or more from now.
double transitionTime(Scheduler& scheduler, std::optional<Scheduler::TimePoint> at)
{
    const double now = seconds(scheduler.now());
    if (!at) {
        return now;
    }
    const double time = seconds(*at);
    // With now at 100, an event time of 95 is kept, while 90 or 110 is replaced by 100.
    return (time - now >= 10 || now - time >= 10) ? now : time;
}

} // namespace

// The state that the main thread and the tap callbacks share. Callbacks refer to it weakly, so one
// that runs after the monitor is gone finds nothing to work on.
struct KeyboardMonitor::Core {
    // A Space press withheld from the application, kept whole so that it can be reposted if it
    // turns out to be typing. `at` is the scheduler's time when it was handled, not the event's
    // own time.
    struct SpaceHold {
        KeyEvent event;
        Scheduler::TimePoint at;
    };

    Core(Scheduler& scheduler, KeyEvents& events, Hotkey hotkey)
        : scheduler(scheduler)
        , events(events)
        , hotkey(std::move(hotkey))
    {
    }

    Scheduler& scheduler;
    KeyEvents& events; // outlives every tap callback
    // A timed mutex, so that withCore() can give up waiting.
    std::timed_mutex mutex;
    std::weak_ptr<KeyboardMonitorDelegate> delegate;
    // The callbacks' copy of the monitor's m_hotkey; takeHotkey() changes both.
    Hotkey hotkey;
    std::optional<Hotkey> noteHotkey;
    // The last state passed to the delegate; setHotkey() uses it to ignore repeats.
    bool hotkeyDown = false;
    bool noteDown = false;
    std::optional<SpaceHold> spaceDown;
    // Set when a held Space was typed early, ahead of another key. Its release has then been
    // reposted already, so the real one still to come must be dropped.
    bool swallowSpaceUp = false;
    // Set when a press of Return was dropped, so that its release is dropped too and the
    // application does not see half a keystroke.
    bool enterDown = false;
    // While false, a lone-modifier trigger is still reported, but its press is not covered.
    bool dictationOn = true;

    // Everything below runs with `mutex` held.

    void notify(std::function<void(KeyboardMonitorDelegate&)> call)
    {
        // The delegate is taken as it is now and locked when the job runs: one gone by then is
        // skipped, and one set in between does not get this call.
        scheduler.post([delegate = delegate, call = std::move(call)] {
            if (const auto target = delegate.lock()) {
                call(*target);
            }
        });
    }

    // Main thread: logs a press or release of a lone-modifier dictation key that reached the
    // main thread late, whether or not it changes the key's state.
    static void logLateHandling(Scheduler& scheduler, bool down, std::optional<Scheduler::TimePoint> at)
    {
        if (!at) {
            return;
        }
        const double age = seconds(scheduler.now()) - seconds(*at);
        // From 10 s on the event's time is not believed, the same limit as in transitionTime().
        if (age > 0.1 && age < 10) {
            Log::info(fmt::format(
                "Hotkey {} handled {:.2f}s after it happened (the app was busy)", down ? "press" : "release", age));
        }
    }

    void setHotkey(bool down, std::optional<Scheduler::TimePoint> at, bool logDelay)
    {
        // The state has not changed, so the delegate hears nothing; a late repeat is still logged
        // when asked for.
        if (down == hotkeyDown) {
            if (logDelay && at) {
                scheduler.post([&scheduler = scheduler, down, at] { Core::logLateHandling(scheduler, down, at); });
            }
            return;
        }
        hotkeyDown = down;
        // The job copies what it needs instead of keeping `this`, since Core may be gone when it
        // runs. The scheduler is held by reference and has to outlive the job.
        scheduler.post([&scheduler = scheduler, delegate = delegate, down, at, logDelay] {
            if (logDelay) {
                Core::logLateHandling(scheduler, down, at);
            }
            // Set before the delegate is called, so that lastHotkeyEventTime() already gives this
            // transition's time inside the call.
            g_lastHotkeyEventTime = transitionTime(scheduler, at);
            if (const auto target = delegate.lock()) {
                down ? target->hotkeyPressed() : target->hotkeyReleased();
            }
        });
    }

    // Works like setHotkey() for the note key, without the log of late handling.
    void setNoteHotkey(bool down, std::optional<Scheduler::TimePoint> at)
    {
        if (down == noteDown) {
            return;
        }
        noteDown = down;
        scheduler.post([&scheduler = scheduler, delegate = delegate, down, at] {
            g_lastHotkeyEventTime = transitionTime(scheduler, at);
            if (const auto target = delegate.lock()) {
                down ? target->noteKeyPressed() : target->noteKeyReleased();
            }
        });
    }

    void handlePassive(const KeyEvent& event)
    {
        if (event.type == Type::keyDown) {
            if (event.keyCode == KeyCodes::escape) {
                // A held Escape counts once.
                if (event.isAutoRepeat) {
                    return;
                }
                if (event.takenElsewhere) {
                    notify([](KeyboardMonitorDelegate& d) { d.escapeTakenElsewhere(); });
                } else {
                    notify([](KeyboardMonitorDelegate& d) { d.escapePressed(); });
                }
                return;
            }
            // Compares key codes alone: with "ctrl+option+v" as trigger, a plain V is not reported
            // as another key either.
            const bool isTriggerKey = (hotkey.isKey() && event.keyCode == hotkey.keyCode())
                || (noteHotkey && noteHotkey->isKey() && event.keyCode == noteHotkey->keyCode());
            if (isTriggerKey || event.keyCode == KeyCodes::globe) {
                return;
            }
            notify([code = event.keyCode](KeyboardMonitorDelegate& d) { d.otherKeyPressed(code); });
            return;
        }
        if (event.type != Type::flagsChanged) {
            return;
        }
        // A modifier taken as the dictation or note key must not reach the application as a
        // lone tap once let go: its press is covered while it is held, while dictation is on.
        if (hotkey.isModifier() && event.keyCode == hotkey.keyCode()) {
            // The event says that flags changed, not which way. This key's own bit tells press
            // from release, even while the same modifier is held on the other side.
            const bool down = (event.flags & hotkey.deviceMask()) != 0;
            // Has to come before setHotkey(), which updates hotkeyDown; afterwards a first press
            // could not be told from a repeat.
            if (down && !hotkeyDown && dictationOn) {
                events.coverModifierTap();
            }
            setHotkey(down, event.time, true);
        } else if (noteHotkey && noteHotkey->isModifier() && event.keyCode == noteHotkey->keyCode()) {
            const bool down = (event.flags & noteHotkey->deviceMask()) != 0;
            if (down && !noteDown && dictationOn) {
                events.coverModifierTap();
            }
            setNoteHotkey(down, event.time);
        } else if ((event.keyCode == KeyCodes::leftControl || event.keyCode == KeyCodes::rightControl)
            && (event.flags & KeyFlags::control) != 0) {
            // A Control key that serves as a trigger was taken by a branch above and does not get
            // here.
            notify([](KeyboardMonitorDelegate& d) { d.controlPressed(); });
        }
    }

    Verdict handleActive(const KeyEvent& event)
    {
        // Drops flag bits that do not count for hotkeys, which would otherwise spoil the exact
        // comparison with the wanted modifiers.
        const auto masked = event.flags & KeyFlags::hotkeyModifiers;
        // The note key first; when it does not take the event, the dictation key still may
        // (both can share a key code with different modifiers).
        if (noteHotkey && noteHotkey->isKey() && event.keyCode == noteHotkey->keyCode()) {
            // The modifiers are not looked at on release: with "ctrl+option+v", letting go of Ctrl
            // before V must still end the press.
            if (event.type == Type::keyUp && noteDown) {
                setNoteHotkey(false, event.time);
                return Verdict::drop;
            }
            if (event.type == Type::keyDown) {
                // Auto-repeat of a press already taken. It is dropped whatever the modifiers are
                // now, or the held key would start typing into the application.
                if (noteDown) {
                    return Verdict::drop;
                }
                if (masked == noteHotkey->modifiers()) {
                    setNoteHotkey(true, event.time);
                    return Verdict::drop;
                }
            }
        }
        if (hotkey.isKey() && event.keyCode == hotkey.keyCode()) {
            if (event.type == Type::keyUp) {
                // The press was not taken, so its release belongs to the application as well.
                if (!hotkeyDown) {
                    return Verdict::pass;
                }
                setHotkey(false, event.time, false);
                return Verdict::drop;
            }
            if (event.type == Type::keyDown) {
                if (hotkeyDown) {
                    return Verdict::drop;
                }
                if (masked == hotkey.modifiers()) {
                    setHotkey(true, event.time, false);
                    return Verdict::drop;
                }
            }
        }
        return Verdict::pass;
    }

    void typeSpace(const KeyEvent& down, std::optional<KeyEvent> up, KeyEvents::Context& context)
    {
        // When Space has not been released yet, a release is made up, so the application gets a
        // complete keystroke.
        KeyEvent release = up.value_or(KeyEvent{Type::keyUp, KeyCodes::space, 0, false, std::nullopt});
        release.type = Type::keyUp;
        release.keyCode = KeyCodes::space;
        context.repost(down);
        context.repost(release);
    }

    // A Space press is withheld and mutes at once; what follows decides whether it was typing. Let
    // go after 120 ms, it is typed after all and the mute ends. Let go after 400 ms, it was a mute
    // and nothing is typed. Exactly 250 ms counts as a mute.
    Verdict handleSpace(const KeyEvent& event, KeyEvents::Context& context)
    {
        const auto now = scheduler.now();
        if (event.keyCode == KeyCodes::space && event.type == Type::keyDown) {
            // Auto-repeat while Space is held; the first press keeps its time, from which the hold
            // is measured.
            if (spaceDown) {
                return Verdict::drop;
            }
            // Space with a shortcut modifier belongs to some other shortcut and is not withheld.
            if ((event.flags & KeyFlags::shortcutModifiers) != 0) {
                return Verdict::pass;
            }
            spaceDown = SpaceHold{event, now};
            notify([](KeyboardMonitorDelegate& d) { d.spaceMuteChanged(true); });
            return Verdict::drop;
        }
        if (event.keyCode == KeyCodes::space && event.type == Type::keyUp) {
            // Checked first because spaceDown is already empty in this case: the test below would
            // pass the release on, and the application would get a second one.
            if (swallowSpaceUp) {
                swallowSpaceUp = false;
                return Verdict::drop;
            }
            if (!spaceDown) {
                return Verdict::pass;
            }
            const auto hold = *spaceDown;
            spaceDown.reset();
            notify([](KeyboardMonitorDelegate& d) { d.spaceMuteChanged(false); });
            if (now - hold.at < spaceTypingLimit) {
                typeSpace(hold.event, event, context);
            }
            return Verdict::drop;
        }
        // Fast typists press the next key before letting go of Space. With Space down at 0 ms and
        // a letter at 100 ms, the application must get the Space before the letter. From 250 ms on
        // the key passes and the mute goes on.
        if (event.type == Type::keyDown && spaceDown && now - spaceDown->at < spaceTypingLimit) {
            // The Space was part of typing: it goes out first, then this key.
            typeSpace(spaceDown->event, std::nullopt, context);
            spaceDown.reset();
            swallowSpaceUp = true;
            notify([](KeyboardMonitorDelegate& d) { d.spaceMuteChanged(false); });
        }
        return Verdict::pass;
    }

    Verdict handleEnter(const KeyEvent& event)
    {
        if (event.keyCode != KeyCodes::returnKey && event.keyCode != KeyCodes::keypadEnter) {
            return Verdict::pass;
        }
        if (event.type == Type::keyDown) {
            if ((event.flags & KeyFlags::shortcutModifiers) != 0) {
                return Verdict::pass;
            }
            // Auto-repeat is dropped like the first press, but enterPressed() is called once per
            // hold.
            enterDown = true;
            if (!event.isAutoRepeat) {
                notify([](KeyboardMonitorDelegate& d) { d.enterPressed(); });
            }
            return Verdict::drop;
        }
        if (event.type == Type::keyUp && enterDown) {
            enterDown = false;
            return Verdict::drop;
        }
        return Verdict::pass;
    }
};

namespace {

// Runs a tap callback with the monitor's state locked; a monitor that is gone, or a lock that
// cannot be had in time, lets the event pass.
template <typename Fn>
Verdict withCore(const std::weak_ptr<KeyboardMonitor::Core>& weak, Fn&& fn)
{
    // The strong pointer keeps Core alive until the callback ends, even if the monitor is
    // destroyed meanwhile.
    const auto core = weak.lock();
    if (!core) {
        return Verdict::pass;
    }
    std::unique_lock lock(core->mutex, lockPatience);
    if (!lock.owns_lock()) {
        return Verdict::pass;
    }
    return fn(*core);
}

// Lone modifiers are left out, since the passive tap handles them. An empty result means that no
// active tap is needed.
std::vector<KeyEvents::Capture> triggerCaptures(const Hotkey& hotkey, const std::optional<Hotkey>& note)
{
    std::vector<KeyEvents::Capture> captures;
    for (const auto* key : {&hotkey, note ? &*note : nullptr}) {
        if (key && key->isKey()) {
            captures.push_back({key->keyCode(), key->modifiers()});
        }
    }
    return captures;
}

} // namespace

KeyboardMonitor::KeyboardMonitor(Hotkey hotkey, KeyEvents& events, Scheduler& scheduler)
    : m_core(std::make_shared<Core>(scheduler, events, hotkey))
    , m_events(events)
    , m_hotkey(std::move(hotkey))
    , m_self(std::make_shared<KeyboardMonitor*>(this))
{
}

KeyboardMonitor::~KeyboardMonitor()
{
    // Stopping comes first, so that whoever still waits for a start is told false. Clearing the
    // cell then makes late grab answers do nothing.
    stop();
    *m_self = nullptr;
}

void KeyboardMonitor::setDelegate(std::weak_ptr<KeyboardMonitorDelegate> delegate)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_core->mutex);
    m_core->delegate = std::move(delegate);
}

bool KeyboardMonitor::isRunning() const
{
    // Already true while start() waits for the answer to the active tap's grab.
    return m_passiveTap != nullptr;
}

const Hotkey& KeyboardMonitor::hotkey() const
{
    return m_hotkey;
}

std::optional<Hotkey> KeyboardMonitor::noteHotkey() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->noteHotkey;
}

double KeyboardMonitor::lastHotkeyEventTime()
{
    return g_lastHotkeyEventTime;
}

// Queues the caller, then ends in one of three ways: refused at once, running at once when the
// triggers are lone modifiers, or undecided until onGrabAnswer() hears about the active tap. The
// queue is answered as a whole in finishStart().
void KeyboardMonitor::start(StartHandler done)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (done) {
        m_startWaiters.push_back(std::move(done));
    }
    if (m_passiveTap) {
        // While a grab is undecided the new waiter stays queued and shares its outcome.
        if (!m_startPending) {
            finishStart(true);
        }
        return;
    }
    if (!m_events.canListen()) {
        finishStart(false);
        return;
    }
    const std::weak_ptr<Core> weak = m_core;
    m_passiveTap = m_events.listen([weak](const KeyEvent& event) {
        withCore(weak, [&](Core& core) {
            core.handlePassive(event);
            return Verdict::pass;
        });
    });
    if (!m_passiveTap) {
        Log::error("Could not create listen-only event tap (Input Monitoring not granted?)");
        finishStart(false);
        return;
    }
    const auto captures = triggerCaptures(m_hotkey, noteHotkey());
    if (captures.empty()) {
        logStarted();
        finishStart(true);
        return;
    }
    m_startPending = true;
    m_activeTap = makeFilter(Capture::active, captures, [weak](const KeyEvent& event, KeyEvents::Context&) {
        return withCore(weak, [&](Core& core) { return core.handleActive(event); });
    });
}

void KeyboardMonitor::logStarted()
{
    const auto note = noteHotkey();
    Log::info("Keyboard monitor started, hotkey=" + m_hotkey.name() + (note ? ", note key=" + note->name() : ""));
    // The flag keeps restarts from repeating this notice.
    if (m_hotkey.keyCode() == KeyCodes::fn && !m_events.canSeeFnKey() && !m_fnNoticeLogged) {
        m_fnNoticeLogged = true;
        Log::info("The fn key is not visible on this system: the dictation key " + m_hotkey.name()
            + " can never fire; choose another key such as right_option");
    }
}

void KeyboardMonitor::finishStart(bool running)
{
    // The list is emptied before anything is posted, so a waiter is answered once and a later
    // start() begins with a fresh list.
    for (auto& waiter : std::exchange(m_startWaiters, {})) {
        m_core->scheduler.post([waiter = std::move(waiter), running] { waiter(running); });
    }
}

KeyboardMonitor::FilterTap
KeyboardMonitor::makeFilter(Capture which, std::vector<KeyEvents::Capture> captures, KeyEvents::Filter filter)
{
    // Serials start above 0, because 0 in a FilterTap means that there is no tap.
    const auto serial = ++m_serials;
    const auto answer
        = [self = std::weak_ptr<KeyboardMonitor*>(m_self), scheduler = &m_core->scheduler, which, serial](bool held) {
              // Posted even when the answer is known at once: the caller must first store the
              // returned serial, or onGrabAnswer() would take the answer for an outdated one.
              scheduler->post([self, which, serial, held] {
                  const auto holder = self.lock();
                  if (holder && *holder) {
                      (*holder)->onGrabAnswer(which, serial, held);
                  }
              });
          };
    FilterTap made{m_events.filter(std::move(captures), std::move(filter), answer), serial};
    if (!made.tap) {
        answer(false); // a tap the key source cannot make at all counts as refused
    }
    return made;
}

KeyboardMonitor::FilterTap& KeyboardMonitor::tapFor(Capture which)
{
    switch (which) {
    case Capture::space:
        return m_spaceTap;
    case Capture::enter:
        return m_enterTap;
    case Capture::escape:
        return m_escapeTap;
    case Capture::active:
        break;
    }
    return m_activeTap;
}

void KeyboardMonitor::onGrabAnswer(Capture which, std::uint64_t serial, bool held)
{
    if (tapFor(which).serial != serial) {
        return; // the answer for a tap given up since
    }
    switch (which) {
    case Capture::active:
        // The start has been decided already.
        if (!m_startPending) {
            return;
        }
        m_startPending = false;
        if (held) {
            logStarted();
            finishStart(true);
            return;
        }
        Log::error("Could not create active event tap for " + m_hotkey.name() + " (Accessibility not granted?)");
        // Takes the passive tap down too and tells the waiters false, so a refused start leaves
        // nothing half running.
        stop();
        return;
    case Capture::space:
        if (!held) {
            Log::error("Hold Space to mute: couldn't create the event tap (Accessibility not granted?)");
            // Also ends a mute in progress and clears the serial, so that a later
            // setSpaceMute(true) tries the grab again.
            endSpaceCapture();
        }
        return;
    case Capture::enter:
        if (!held) {
            Log::error("Enter to send: couldn't create the event tap (Accessibility not granted?)");
            endEnterCapture();
        }
        return;
    case Capture::escape:
        if (!held) {
            // Logged once per monitor, since the watch can be switched on many times.
            if (!std::exchange(m_escapeRefusalLogged, true))
                Log::info("Another program holds Escape: an Escape that closes a menu may cancel a dictation");
            m_escapeTap = {};
        }
        return;
    }
}

void KeyboardMonitor::stop()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Ending the Space capture first lets a Space still held send its unmute.
    setSpaceMute(false);
    setEnterCapture(false);
    setEscapeWatch(false);
    stopTaps();
    {
        // Cleared without a release call to the delegate, unlike a change of hotkey in
        // takeHotkey().
        std::lock_guard lock(m_core->mutex);
        m_core->hotkeyDown = false;
        m_core->noteDown = false;
    }
    finishStart(false);
}

// Drops the trigger taps but leaves the waiters and Core's key state alone, which
// restartIfRunning() relies on. An emptied active tap has no serial, so an answer still on its way
// for the old one is ignored.
void KeyboardMonitor::stopTaps()
{
    m_activeTap = {};
    m_passiveTap.reset();
    m_startPending = false;
}

void KeyboardMonitor::restartIfRunning()
{
    // A restart for a settings change keeps the held-key state and the Space and Return
    // captures, so a key held across it still gets its release. Whoever waits for a start
    // still in progress hears the outcome of this one.
    if (!m_passiveTap) {
        return;
    }
    stopTaps();
    start();
}

void KeyboardMonitor::update(const Hotkey& hotkey)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (takeHotkey(hotkey))
        restartIfRunning();
}

void KeyboardMonitor::updateNoteHotkey(const std::optional<Hotkey>& noteHotkey)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (takeNoteHotkey(noteHotkey))
        restartIfRunning();
}

void KeyboardMonitor::update(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The hotkey goes first because takeNoteHotkey() compares the note key with the new m_hotkey.
    // Both results are stored before the test: calls joined by || would skip the second when the
    // first is true. One restart then serves both changes.
    const bool hotkeyChanged = takeHotkey(hotkey);
    const bool noteChanged = takeNoteHotkey(noteHotkey);
    if (hotkeyChanged || noteChanged)
        restartIfRunning();
}

bool KeyboardMonitor::takeHotkey(const Hotkey& hotkey)
{
    if (hotkey == m_hotkey) {
        return false;
    }
    {
        std::lock_guard lock(m_core->mutex);
        // The old key's real release will no longer match once the hotkey changes, so the delegate
        // is told now; otherwise it would believe the key is still held.
        if (m_core->hotkeyDown) {
            m_core->hotkeyDown = false;
            m_core->notify([](KeyboardMonitorDelegate& d) { d.hotkeyReleased(); });
        }
        m_core->hotkey = hotkey;
    }
    m_hotkey = hotkey;
    return true;
}

bool KeyboardMonitor::takeNoteHotkey(const std::optional<Hotkey>& noteHotkey)
{
    // A note key equal to the dictation key counts as none, since one press would otherwise match
    // both.
    const std::optional<Hotkey> next = (noteHotkey && *noteHotkey == m_hotkey) ? std::nullopt : noteHotkey;
    std::lock_guard lock(m_core->mutex);
    if (next == m_core->noteHotkey) {
        return false;
    }
    // As for the dictation key, a held note key is released towards the delegate before it is
    // replaced.
    if (m_core->noteDown) {
        m_core->noteDown = false;
        m_core->notify([](KeyboardMonitorDelegate& d) { d.noteKeyReleased(); });
    }
    m_core->noteHotkey = next;
    return true;
}

void KeyboardMonitor::setSpaceMute(bool active)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!active) {
        endSpaceCapture();
        return;
    }
    // Already captured, or the grab is still undecided; a second tap would compete for the same
    // key.
    if (m_spaceTap.serial != 0) {
        return;
    }
    const std::weak_ptr<Core> weak = m_core;
    // Space is taken alone and with Shift, so a capital typed just before does not let it slip
    // through.
    m_spaceTap = makeFilter(Capture::space, {{KeyCodes::space, 0}, {KeyCodes::space, KeyFlags::shift}},
        [weak](const KeyEvent& event, KeyEvents::Context& context) {
            return withCore(weak, [&](Core& core) { return core.handleSpace(event, context); });
        });
}

void KeyboardMonitor::endSpaceCapture()
{
    if (m_spaceTap.serial == 0) {
        return;
    }
    m_spaceTap = {};
    std::lock_guard lock(m_core->mutex);
    // A leftover flag would swallow the first release of the next capture.
    m_core->swallowSpaceUp = false;
    // With the tap gone, the release of a held Space is not seen here any more, so the mute is
    // ended now. The withheld press is not typed.
    if (m_core->spaceDown) {
        m_core->spaceDown.reset();
        m_core->notify([](KeyboardMonitorDelegate& d) { d.spaceMuteChanged(false); });
    }
}

void KeyboardMonitor::setEnterCapture(bool active)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!active) {
        endEnterCapture();
        return;
    }
    if (m_enterTap.serial != 0) {
        return;
    }
    const std::weak_ptr<Core> weak = m_core;
    m_enterTap = makeFilter(Capture::enter,
        {{KeyCodes::returnKey, 0}, {KeyCodes::returnKey, KeyFlags::shift}, {KeyCodes::keypadEnter, 0},
            {KeyCodes::keypadEnter, KeyFlags::shift}},
        [weak](const KeyEvent& event, KeyEvents::Context&) {
            return withCore(weak, [&](Core& core) { return core.handleEnter(event); });
        });
}

void KeyboardMonitor::endEnterCapture()
{
    if (m_enterTap.serial == 0) {
        return;
    }
    m_enterTap = {};
    std::lock_guard lock(m_core->mutex);
    // The release of a Return still held will not come here; a flag left set would drop an
    // unrelated release in the next capture.
    m_core->enterDown = false;
}

void KeyboardMonitor::setEscapeWatch(bool active)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!active) {
        // This tap keeps no state in Core, so letting go of it is enough.
        m_escapeTap = {};
        return;
    }
    if (m_escapeTap.serial != 0) {
        return;
    }
    // The filter only makes Escape come through the program's own key grab whenever no other
    // window holds the keyboard; the passive tap reports it.
    m_escapeTap = makeFilter(Capture::escape, {{KeyCodes::escape, 0, true}},
        [](const KeyEvent&, KeyEvents::Context&) { return KeyEvents::Verdict::pass; });
}

// Taps and key state stay as they are; the flag decides whether the next lone-modifier press is
// covered.
void KeyboardMonitor::setDictationOn(bool on)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_core->mutex);
    m_core->dictationOn = on;
}

} // namespace tamblor
