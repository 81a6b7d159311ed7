#include "dictation/DeliveryGate.h"

#include "platform/Accessibility.h"
#include "platform/KnownApplications.h"
#include "platform/OwnPopup.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/MainThread.h"
#include "support/ResumeOnce.h"
#include "support/Scheduler.h"
#include "text/FocusedElement.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

// Runs a blocking read on the desktop's background executor and hands its answer to the main
// thread. The read owns its state; a job that no longer waits simply drops the answer.
template <typename T, typename Read>
SharedOutcome<T> readInBackground(const TextDesktop& desktop, Read read)
{
    SharedOutcome<T> outcome(*desktop.scheduler);
    Scheduler* scheduler = desktop.scheduler;
    desktop.background->execute([outcome, scheduler, read = std::move(read)]() mutable {
        try {
            T value = read();
            scheduler->post([outcome, value = std::move(value)]() mutable { outcome.succeed(std::move(value)); });
        } catch (...) {
            scheduler->post([outcome, error = std::current_exception()]() mutable { outcome.fail(error); });
        }
    });
    return outcome;
}

// Whether the application `pid`, in front, shows `text` right before the caret of its focused
// field; none when another application is in front or no field of it can be read.
std::optional<bool> shownBeforeCaret(const TextDesktop& desktop, const std::string& text, std::int32_t pid)
{
    const auto front = desktop.workspace->frontmostApplication();
    if (!front || front->pid != pid || !desktop.accessibility->isTrusted())
        return std::nullopt;
    return TextInserter::shownBeforeCaret(desktop, text);
}

} // namespace

DeliveryGate::DeliveryGate(Setup setup)
    : m_setup(std::move(setup))
{
}

// One piece of background work, so that the reads leave a worker free for the transcription.
SharedOutcome<DeliveryGate::Field> DeliveryGate::readField(const TextDesktop& desktop)
{
    auto read = [desktop] {
        // A window that holds the keyboard may hold the focus too: GTK applications report
        // nothing focused while another client's grab lasts (the program's own key grab too), and
        // a menu has the focus itself.
        const KeyboardGrab::Sight before = desktop.keyboardGrab ? desktop.keyboardGrab->look() : KeyboardGrab::Sight{};
        Field field{TextTarget::check(desktop), TextInserter::findDestination(desktop), before};
        if (!before.heldElsewhere && !before.heldByOwnKey)
            field.keyboard = look(desktop, field.target == TextTarget::textField);
        return field;
    };
    return readInBackground<Field>(desktop, std::move(read));
}

void DeliveryGate::readField()
{
    m_fieldRead = readField(m_setup.desktop);
}

SharedOutcome<std::optional<InsertionContext>> DeliveryGate::readContext(const TextDesktop& desktop, bool wanted)
{
    auto read = [desktop, wanted]() -> std::optional<InsertionContext> {
        if (!wanted || !desktop.accessibility->isTrusted())
            return std::nullopt;
        return InsertionContext::capture(desktop);
    };
    return readInBackground<std::optional<InsertionContext>>(desktop, std::move(read));
}

KeyboardGrab::Sight DeliveryGate::look(const TextDesktop& desktop, bool focusOnTextField)
{
    KeyboardGrab::Sight sight = desktop.keyboardGrab ? desktop.keyboardGrab->look() : KeyboardGrab::Sight{};
    // A GTK 3 popover (gedit's main menu) has no window of its own: the focus in it says it is
    // open. A text field with the focus is in none; the program's own panel takes the keys itself
    // while it has a text field focused.
    const bool ownField = desktop.ownPopup && desktop.ownPopup->focusedField();
    if (!focusOnTextField && !sight.menuOpen && !ownField && desktop.accessibility
        && FocusedElement::isInMenu(desktop)) {
        sight.menuOpen = true;
        sight.heldElsewhere = true;
    }
    return sight;
}

Task<KeyboardGrab::Sight> DeliveryGate::lookNow(CancellationToken token) const
{
    auto ask = [desktop = m_setup.desktop] { return look(desktop); };
    co_return co_await m_setup.desktop.background->run(std::move(ask), std::move(token));
}

// One piece of work at delivery: the keyboard, and the text around the caret where the keys would
// land (a caret read in a text field also says that the focus is in no menu).
Task<DeliveryGate::Looked> DeliveryGate::lookWithCaret(bool readCaret, CancellationToken token) const
{
    auto ask = [desktop = m_setup.desktop, readCaret] {
        Looked looked;
        if (readCaret && desktop.accessibility->isTrusted())
            looked.caret = InsertionContext::capture(desktop);
        looked.keyboard = look(desktop, looked.caret.has_value());
        return looked;
    };
    co_return co_await m_setup.desktop.background->run(std::move(ask), std::move(token));
}

Task<DeliveryGate::Field> DeliveryGate::readFieldAgain(CancellationToken token) const
{
    const SharedOutcome<Field> again = readField(m_setup.desktop);
    co_return co_await again.wait(std::move(token));
}

// ---- The earlier dictation's text ----

Task<std::optional<bool>> DeliveryGate::earlierTextShown(const EarlierText& earlier, CancellationToken token)
{
    Scheduler& scheduler = *m_setup.desktop.scheduler;
    const auto left = *m_earlierUntil - scheduler.now();
    if (left <= Scheduler::Duration::zero())
        co_return false;
    // A look that outlasts what is left of the time counts as "not yet": the wait ends on time.
    using Answer = std::optional<std::optional<bool>>;
    auto arm = [desktop = m_setup.desktop, earlier, left, token](const Resumer<Answer>& resumer) {
        resumer.failOnCancel(token);
        resumer.resumeAfter(left, Answer(false));
        desktop.background->execute([desktop, earlier, resumer] {
            resumer.resume(Answer(shownBeforeCaret(desktop, earlier.text, earlier.pid)));
        });
    };
    const Answer shown = co_await resumeOnce<Answer>(scheduler, std::move(arm));
    co_return *shown;
}

Task<void> DeliveryGate::untilEarlierTextShows(std::optional<EarlierText> earlier, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Scheduler& scheduler = *m_setup.desktop.scheduler;
    if (earlier) {
        m_earlier = std::move(earlier);
        m_earlierUntil = scheduler.now() + earlierTextLimit;
    }
    if (!m_earlier)
        co_return;
    while (true) {
        const std::optional<bool> shown = co_await earlierTextShown(*m_earlier, token);
        if (!shown || *shown) {
            m_earlier.reset(); // seen, or nothing to see it in
            co_return;
        }
        if (scheduler.now() >= *m_earlierUntil) {
            m_earlier.reset();
            Log::info("The earlier dictation's text isn't in the field yet: the text around the caret is read all "
                      "the same");
            co_return;
        }
        const bool slept = co_await scheduler.sleep(lookStep, token);
        if (!slept)
            token.throwIfCancelled();
    }
}

// ---- Step 1: the field ----

// A reading taken while another window held the keyboard: that window may have had the focus (a
// menu), and GTK applications report nothing focused while another client's grab lasts, so it is
// no evidence of a field or of none. The focused application's own grab, there since the
// recording started, is not another window's.
bool DeliveryGate::readWhileHeldElsewhere(const Field& field) const
{
    if (!field.keyboard.heldElsewhere)
        return false;
    const HeldKeyboard::Look& atStart = m_setup.keyboardAtStart;
    const bool ownGrab = atStart && *atStart && KeyboardGrab::heldByFocusedWindow(**atStart, field.keyboard);
    return !ownGrab;
}

Task<std::optional<DeliveryGate::Field>> DeliveryGate::readWithKeyboardFree(Field field, CancellationToken token)
{
    // A window that keeps taking the keyboard again between two readings doesn't hold the job for
    // ever: past a few readings the last one counts.
    constexpr int readingsLimit = 4;
    for (int readings = 1; readings < readingsLimit && readWhileHeldElsewhere(field); ++readings) {
        if (field.keyboard.menuOpen)
            Log::info("A menu or pop-up is open over the focused window");
        Log::info("The text target was read while another window held the keyboard: it is read again once the "
                  "keyboard is free");
        const KeyboardGrab::Sight now = co_await lookNow(token);
        if (now.heldElsewhere) {
            const bool free = co_await untilKeyboardFree(token);
            if (!free)
                co_return std::nullopt;
        }
        field = co_await readFieldAgain(token);
    }
    co_return field;
}

Task<std::optional<DeliveryGate::Decision>>
DeliveryGate::readTheField(Field& field, Delivery delivery, CancellationToken token)
{
    const TextDesktop& desktop = m_setup.desktop;
    // The program's own panel takes the keys while it is open, and only a text field of it takes
    // text (keys would press a focused button): otherwise it has no field, as the desktop hasn't.
    const std::optional<OwnPopup::Field> panel = desktop.ownPopup ? desktop.ownPopup->focusedField() : std::nullopt;
    Decision inbox;
    inbox.place = Place::inbox;
    inbox.reason = Reason::noTextField;
    inbox.panelWithoutField = panel && !panel->takesText;
    if (delivery.note) {
        inbox.reason = Reason::note;
        co_return inbox;
    }
    if (inbox.panelWithoutField)
        co_return inbox;
    // The program's own key grab (a plain key, a combination) makes GTK applications report
    // nothing focused while the key is down: such a reading says nothing, and is taken again once
    // the key is up.
    if (field.keyboard.heldByOwnKey) {
        Log::info("The text target was read while the program's own key held the keyboard: it is read again once "
                  "the key is up");
        field.target = TextTarget::unknown;
        const bool released = co_await untilOwnKeyReleased(token);
        if (!released)
            co_return std::nullopt; // step 2 says what happens to the text
        Field again = co_await readFieldAgain(token);
        if (again.keyboard.heldByOwnKey)
            again.target = TextTarget::unknown;
        field = std::move(again);
    }
    // No text field read in an application in front may be a reading taken while another client
    // held the keyboard for a moment between two looks at it (a menu opened and closed meanwhile):
    // GTK applications report nothing focused during such a grab and for a moment after it. The
    // text would go to the inbox on that reading alone: the field is read once more first.
    if (field.target == TextTarget::noTextField && field.destination.front && !readWhileHeldElsewhere(field))
        field = co_await readFieldAgain(token);
    if (readWhileHeldElsewhere(field)) {
        std::optional<Field> again = co_await readWithKeyboardFree(field, token);
        if (!again) {
            // Another window kept the keyboard while the field was to be read again: nothing is
            // known of the field, and the text is kept below as for any keyboard held past the
            // wait, without waiting for it once more.
            m_keyboardStayedHeld = true;
            field.target = TextTarget::unknown;
        } else {
            field = std::move(*again);
        }
    }
    if (field.keyboard.heldByOwnKey)
        field.target = TextTarget::unknown;
    if (field.target != TextTarget::noTextField)
        co_return std::nullopt;
    // The file manager in front, or nothing but the desktop: text there has no other place.
    Workspace& workspace = *desktop.workspace;
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    const bool desktopInFront = !front && !workspace.hasActiveWindow();
    if (delivery.inboxEnabled || desktopInFront || (front && KnownApplications::isFileManager(*front)))
        co_return inbox;
    co_return std::nullopt;
}

// ---- Step 2: the program's own key ----

Task<bool> DeliveryGate::untilOwnKeyReleased(CancellationToken token)
{
    // A key still down past the recording limit has been waited for once: it keeps the text out.
    if (m_keyStillDown)
        co_return false;
    const bool released = co_await HotkeyHold::untilReleased(m_setup.hotkeyHold, *m_setup.desktop.scheduler, token);
    m_keyStillDown = !released;
    co_return released;
}

// ---- Steps 3 and 4: another window's keyboard, menus over the focused window ----

Task<bool> DeliveryGate::untilKeyboardFree(CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Marked as a job that waits for the keyboard while it does: the pill says so, and an Escape
    // meanwhile is the other window's.
    const HeldKeyboard::Wait mark(m_setup.heldKeyboard);
    Log::info("The keyboard is held by another window (an open menu, a password prompt or a screen lock): the "
              "text waits for it");
    Scheduler& scheduler = *m_setup.desktop.scheduler;
    const Scheduler::TimePoint begun = scheduler.now();
    bool free = false;
    while (!free && scheduler.now() - begun < KeyboardGrab::waitLimit) {
        const bool slept = co_await scheduler.sleep(lookStep, token);
        if (!slept)
            break;
        const KeyboardGrab::Sight now = co_await lookNow(token);
        free = !now.heldElsewhere;
    }
    token.throwIfCancelled();
    if (free)
        Log::info(fmt::format("The keyboard is free again after {:.1f}s", scheduler.secondsSince(begun)));
    co_return free;
}

// ---- The decision ----

Task<DeliveryGate::Decision> DeliveryGate::decide(Delivery delivery, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_fieldRead)
        readField();
    Field field = co_await m_fieldRead->wait(token);

    // 1. The field.
    if (delivery.hasText) {
        std::optional<Decision> elsewhere = co_await readTheField(field, delivery, token);
        if (elsewhere)
            co_return std::move(*elsewhere);
    }

    // 2. The program's own key, held for the next recording: it joins the keys posted now (Right
    // Alt with Ctrl+V, AltGr with each typed letter) and they would be refused, or its grab keeps
    // the keyboard (a plain key). The text waits for its release, and comes before the next one.
    const bool released = co_await untilOwnKeyReleased(token);
    if (!released) {
        Decision kept;
        kept.place = Place::clipboard;
        kept.reason = Reason::keyStillDown;
        if (const auto hold = m_setup.hotkeyHold.lock())
            kept.key = hold->heldName();
        co_return kept;
    }

    // 3 and 4. Another window's grab, a menu over the focused window: keys posted now would go to
    // that window (an open menu would take the paste, or Return would choose its item), so the
    // text waits for it to let go, and is kept when it doesn't. A grab that was there when the
    // recording started, with the same window focused still and no menu over it, is the focused
    // application's own (a virtual machine's console): the keys go to it.
    const bool readCaret = delivery.hasText && delivery.readCaret;
    Looked looked = co_await lookWithCaret(readCaret, token);
    const KeyboardGrab::Sight& keyboard = looked.keyboard;
    const HeldKeyboard::Look& atStart = m_setup.keyboardAtStart;
    Decision decision;
    decision.throughFocusedGrab = atStart && *atStart && KeyboardGrab::heldByFocusedWindow(**atStart, keyboard);
    if (keyboard.menuOpen)
        Log::info("A menu or pop-up is open over the focused window");
    if (decision.throughFocusedGrab) {
        Log::info("The focused window holds the keyboard itself, as it did when the recording started: the text "
                  "goes to it");
    } else if (keyboard.heldElsewhere) {
        bool free = false;
        if (!m_keyboardStayedHeld)
            free = co_await untilKeyboardFree(token);
        if (!free) {
            decision.place = delivery.inboxEnabled && delivery.hasText ? Place::inbox : Place::clipboard;
            decision.reason = Reason::keyboardHeld;
            co_return decision;
        }
        looked.stale = true;
    }

    // 5. The earlier text and the caret: the context read at the job's start may be stale (the
    // user clicked elsewhere in the field meanwhile, or the focus moved), so it is read where the
    // keys land now: with the look above, or again after a wait.
    if (m_earlier) {
        co_await untilEarlierTextShows(std::nullopt, token);
        looked.stale = true;
    }
    decision.destination = field.destination;
    if (readCaret && looked.stale) {
        const SharedOutcome<std::optional<InsertionContext>> caret = readContext(m_setup.desktop, true);
        looked.caret = co_await caret.wait(token);
    }
    decision.context = std::move(looked.caret);
    co_return decision;
}

} // namespace tamblor
