#pragma once

#include "platform/KeyPoster.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "settings/Config.h"
#include "support/Error.h"
#include "support/Task.h"
#include "input/TextInserterOwnChanges.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

struct TextDesktop;

// Puts finished text into the focused application, as if the user had pasted or typed it:
// through the clipboard and Ctrl+V (Ctrl+Shift+V in terminals), or as typed characters; pastes
// a series of clipboard contents; presses Return and Delete. Every write of ours to the
// clipboard is recorded with markOwnChange (TextInserterOwnChanges.h).
namespace TextInserter {

// The keys could not be sent, or typing stopped part way: what was not inserted is on the
// clipboard, and the description says so.
class InsertionError final : public Error {
public:
    InsertionError(KeyPoster::Result reason, bool partly, std::string text = {}, std::size_t typed = 0);
    KeyPoster::Result reason() const { return m_reason; }
    // Part of the text went in before it stopped; the clipboard holds the rest.
    bool partly() const { return m_partly; }
    // The text as it was to go in (its line breaks as they were typed), and how many of its
    // characters (code points) went in.
    const std::string& text() const { return m_text; }
    std::size_t typed() const { return m_typed; }

private:
    KeyPoster::Result m_reason;
    bool m_partly;
    std::string m_text;
    std::size_t m_typed;
};

// How the application in front takes text: which paste shortcut it understands, and what its
// focused field is. Finding it asks the focused application over the accessibility bus, which
// takes milliseconds, so a dictation finds it while the speech is transcribed; a bus that doesn't
// answer leaves the field unknown, and the text goes in all the same.
struct Destination {
    bool terminal = false; // pastes with Ctrl+Shift+V
    bool typedInto = false; // a terminal without a key that pastes the clipboard: type instead
    // Whether the focused field takes one line, where a typed Return may send its form; none when
    // its kind can't be read (no answer in time, or none at all).
    std::optional<bool> singleLine;
    bool dropsTypedEmoji = false; // typed characters beyond the Basic Multilingual Plane get lost
    // The application in front when it was found: the destination holds only while it stays there.
    std::optional<RunningApplication> front;
};

// One content is what one copy put on the clipboard: a list of items.
using PasteboardContent = std::vector<PasteboardItem>;

inline constexpr std::size_t chunkUnits = 16;
inline constexpr std::chrono::milliseconds chunkPause{4};
inline constexpr std::chrono::milliseconds minimumRestoreDelay{50};

// Main thread; suspends during its waits. Keys need no accessibility on this desktop: an insertion
// that returns typed or pasted the text, and one that couldn't throws InsertionError (whether keys
// may go out at all, and where, was decided before: DeliveryGate). A cancelled wait ends early;
// the steps after it still run. Line breaks become spaces in a terminal, however the text goes in, and when typed into
// a single-line field (as browsers paste them there) or a field whose kind can't be read (a typed Return could send its
// form). Typing is one run pinned to the window focused when it starts; terminals without a key that pastes the
// clipboard are typed into; a text with emoji for an application that drops them when typed is pasted. After a paste
// the user's clipboard is put back only when the text is seen in the field; after typing, a field that can be read is
// checked for the text, and the log says when it isn't there. Throws InsertionError when a modifier is held too long,
// the focus moves away mid-typing or no key can be sent. `found` is a destination found earlier (findDestination): it
// is used when the same application is still in front, which is one question to the window manager; otherwise it is
// found again. With `throughFocusedGrab` a keyboard grab held now is the focused window's own
// (KeyboardGrab::heldByFocusedWindow): typed keys go to it.
Task<void> insert(TextDesktop desktop,
    std::string text,
    Config::Output output,
    std::optional<Destination> found = std::nullopt,
    bool throughFocusedGrab = false);
// Blocks on the focused application: not on the main thread.
Destination findDestination(const TextDesktop& desktop);
// Whether `text` stands right before the caret of the focused field; none when the field can't be
// read. Blocks on the focused application: not on the main thread.
std::optional<bool> shownBeforeCaret(const TextDesktop& desktop, const std::string& text);
// Main thread. Pastes each content in turn, then puts the user's clipboard back when
// restoreClipboard is set and nothing else has written to the clipboard meanwhile.
Task<void> paste(TextDesktop desktop, std::vector<PasteboardContent> contents, Config::Output output);

void pressReturn(const TextDesktop& desktop);
void pressDelete(const TextDesktop& desktop);
// Whether `application` is still the frontmost application, so that a selection made in one
// window is never deleted or pasted over in another.
bool isStillFrontmost(const TextDesktop& desktop, const RunningApplication& application);
// Presses Delete only while `application` is still in front.
bool pressDeleteIn(const TextDesktop& desktop, const RunningApplication& application);

// What is on the clipboard, to put back later; none when the application that owns it did not
// answer in time (logged: nothing to restore).
Task<std::optional<std::vector<PasteboardItem>>> snapshotItems(Pasteboard& pasteboard);
// Replaces the clipboard with `items` (clears it when there are none) and records the change as ours.
void writeOwn(Pasteboard& pasteboard, const std::vector<PasteboardItem>& items);

// Typed text goes out in chunks of at most chunkUnits UTF-16 units; a surrogate pair is never split.
std::vector<std::u16string> chunks(std::u16string_view units);
// Every line break (LF, CR, CR LF as one, VT, FF, NEL, U+2028, U+2029) as one space.
std::string withoutLineBreaks(std::string_view text);
// The wait after Ctrl+V before the clipboard is put back: restoreDelayMs, at least 50 ms.
std::chrono::milliseconds restoreDelay(const Config::Output& output);
// "type" in any letter case types; everything else pastes.
bool typesText(const Config::Output& output);

} // namespace TextInserter
} // namespace tamblor
