#pragma once

#include <QUuid>

#include <optional>
#include <string>

namespace tamblor {

class DictationJobRunner;
class Inbox;
class RecordingHold;
struct DictationJob;
struct NoteJob;

// What was said goes into the inbox in one way, for dictations and notes alike: a caught
// dictation, a new note, or more text for the note that was open. Until inbox.json holds it, the
// recording it came from stays kept (the job's hold waits for the inbox), so that neither a quit
// nor a kill loses it; the next save that works lets the recording go. Main thread only.
namespace InboxCatch {

struct Caught {
    // inbox.json holds it.
    bool written = false;
    // Why not, when it doesn't ("Couldn't write …: No space left on device").
    std::string failure;
    // It went into the note that was open, not into a new entry.
    bool appended = false;
};

// A dictation's text: a new note when a note phrase was heard, else a caught dictation. It counts
// as delivered, and waits on the clipboard too until inbox.json holds it (always when the
// clipboard isn't restored). Whether inbox.json was written.
bool dictation(DictationJob& job, DictationJobRunner& runner, const std::string& text);
// A note made with the note key: added to the note that was open when the key went down while that
// still is a note, else saved as a new note with `firstAction`.
Caught note(NoteJob& job,
    Inbox& inbox,
    const std::string& text,
    const std::optional<std::string>& firstAction,
    const std::string& language);
// The end of a failure for the pill: "No space left on device" of "Couldn't write …: No space left
// on device"; "inbox.json not written" for one without a system's reason.
std::string shortReason(const std::string& failure);

} // namespace InboxCatch
} // namespace tamblor
