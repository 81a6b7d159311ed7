#pragma once

#include "dictation/HeldKeyboard.h"
#include "dictation/HotkeyHold.h"
#include "platform/KeyboardGrab.h"
#include "support/Cancellation.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"
#include "text/TextTarget.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamblor {

// Decides whether and where a dictation's keys go out, asking in this order:
//   1. the field: whether a text field has the focus, read while the speech was transcribed, and
//      read again where that reading says nothing (taken while another window or the program's
//      own key grab held the keyboard, or a moment's "nothing focused" in the application);
//   2. the program's own key held down for the next recording (HotkeyHold): the keys wait for
//      its release, at most as long as a recording may last;
//   3. another window's grab of the keyboard (KeyboardGrab), unless it is the focused
//      application's own from before the recording;
//   4. a menu over the focused window: another program's window over it (OpenMenus, through
//      KeyboardGrab) or a pop-up without a window of its own (the accessibility bus);
//   5. the earlier dictation's text and the caret: the text around the caret is read again just
//      before the keys go out, where they will land.
// Steps 3 and 4 wait together, at most KeyboardGrab::waitLimit. The earlier dictation's text is
// also waited for at the job's start, so that the clean-up hears of the right caret. The answer
// is the inserter's decision: into the field (with the caret's context), the Inbox, or the
// clipboard, with the reason. A gate serves one dictation; main thread.
class DeliveryGate final {
public:
    // Whether the focus is on a text field, and how its application takes a paste; and the
    // keyboard as they were read: held by another window (a grab, a menu over the focused window)
    // or by the program's own key when it was held just before or just after, for then the focus
    // may have been elsewhere.
    struct Field {
        TextTarget target = TextTarget::textField;
        TextInserter::Destination destination;
        KeyboardGrab::Sight keyboard;
    };

    enum class Place { field, inbox, clipboard };
    enum class Reason {
        none,
        note, // a note phrase: the inbox
        noTextField, // nothing in front takes text (the panel with a button focused among them)
        keyboardHeld, // another window kept the keyboard, or a menu stayed open, past the wait
        keyStillDown, // the program's own key was still down after the recording limit
    };
    struct Decision {
        Place place = Place::field;
        Reason reason = Reason::none;
        // Into the field: how its application takes the keys, whether a grab there is the focused
        // window's own, and the text around the caret where they land (none: it can't be read, or
        // smart insertion is off).
        TextInserter::Destination destination;
        bool throughFocusedGrab = false;
        std::optional<InsertionContext> context;
        // The panel with no text field focused: the reason for the inbox.
        bool panelWithoutField = false;
        // keyStillDown: the key's name ("Right Alt").
        std::string key;
    };

    // The earlier dictation's text and the application it went into.
    struct EarlierText {
        std::string text;
        std::int32_t pid = 0;
    };

    struct Setup {
        TextDesktop desktop;
        std::weak_ptr<HotkeyHold> hotkeyHold;
        std::weak_ptr<HeldKeyboard> heldKeyboard;
        // The keyboard when the recording started (a grab there then is the focused application's).
        HeldKeyboard::Look keyboardAtStart;
    };

    // What the dictation brings to the gate.
    struct Delivery {
        bool hasText = false; // a text to put in; without one, only Return
        bool note = false; // a note phrase: the inbox whatever the field
        bool inboxEnabled = true;
        bool readCaret = true; // the text is fitted to the caret (output.smartInsert)
    };

    // How long the earlier dictation's text is looked for, in all.
    static constexpr std::chrono::milliseconds earlierTextLimit{1500};
    // How often the earlier text, and the keyboard held by another window, are looked at.
    static constexpr std::chrono::milliseconds lookStep{100};

    explicit DeliveryGate(Setup setup);

    // At the job's start: waits until the field shows the earlier dictation's text before the
    // caret (an editor takes a paste a moment after its keys), when it went into the application
    // in front, for earlierTextLimit at most (the wall clock's, however long each look takes).
    Task<void> untilEarlierTextShows(std::optional<EarlierText> earlier, CancellationToken token);
    // Starts reading the field (while the speech is transcribed); decide() takes its answer.
    void readField();

    // Steps 1 to 5; throws Cancelled when the token fires.
    Task<Decision> decide(Delivery delivery, CancellationToken token);

    // Reads the focused field on the desktop's background executor, with the keyboard around it.
    static SharedOutcome<Field> readField(const TextDesktop& desktop);
    // Reads the text around the caret on the desktop's background executor; none when unwanted.
    static SharedOutcome<std::optional<InsertionContext>> readContext(const TextDesktop& desktop, bool wanted);
    // The keyboard now; a pop-up without a window of its own (the focus in a menu of the
    // application in front, asked over the bus unless the focus is known to be on a text field)
    // counts as a menu. Blocks: not on the main thread.
    static KeyboardGrab::Sight look(const TextDesktop& desktop, bool focusOnTextField = false);

private:
    // The keyboard and the caret's context as delivery sees them; stale once the gate waited.
    struct Looked {
        KeyboardGrab::Sight keyboard;
        std::optional<InsertionContext> caret;
        bool stale = false;
    };

    // Step 1 for a dictation with a text; the inbox's decision, or none.
    Task<std::optional<Decision>> readTheField(Field& field, Delivery delivery, CancellationToken token);
    // Step 2: false when the key was still down after the recording limit.
    Task<bool> untilOwnKeyReleased(CancellationToken token);
    // Steps 3 and 4: waits for another window's keyboard and menus to go; false when they stay.
    Task<bool> untilKeyboardFree(CancellationToken token);
    // The field read again once the keyboard is free, when it was read while another window held
    // it; none when the keyboard stayed held past the wait.
    Task<std::optional<Field>> readWithKeyboardFree(Field field, CancellationToken token);
    bool readWhileHeldElsewhere(const Field& field) const;
    Task<KeyboardGrab::Sight> lookNow(CancellationToken token) const;
    Task<Looked> lookWithCaret(bool readCaret, CancellationToken token) const;
    Task<Field> readFieldAgain(CancellationToken token) const;
    // One look for the earlier text, within what is left of its time.
    Task<std::optional<bool>> earlierTextShown(const EarlierText& earlier, CancellationToken token);

    Setup m_setup;
    std::optional<SharedOutcome<Field>> m_fieldRead;
    // The earlier text still to be seen, and when looking for it ends.
    std::optional<EarlierText> m_earlier;
    std::optional<Scheduler::TimePoint> m_earlierUntil;
    // Another window kept the keyboard while the field was read again: it isn't waited for twice.
    bool m_keyboardStayedHeld = false;
    // The program's own key was still down after the recording limit.
    bool m_keyStillDown = false;
};

} // namespace tamblor
