/*
 * Puts what was said into the inbox and reports whether inbox.json took it. Both entry points hand
 * their own way of adding to a shared helper, which adds the entry, reads the outcome of that save
 * and, when it failed, makes the job's recording hold wait for the inbox. The caller gets the
 * outcome back and decides what to tell the user.
 */
#include "dictation/InboxCatch.h"

#include "dictation/DictationController.h"
#include "dictation/DictationJob.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/NoteJob.h"
#include "dictation/RecordingHold.h"
#include "notes/Inbox.h"
#include "text/TextInserter.h"

#include <functional>

namespace tamblor::InboxCatch {
namespace {

// Adds the entry; when inbox.json doesn't take it, the recording stays kept until it does.
Caught keep(Inbox& inbox, RecordingHold& hold, const std::function<bool(Inbox&)>& add)
{
    Caught caught;
    caught.appended = add(inbox);
    // Read straight after the add, because it speaks of the inbox's latest save.
    caught.written = inbox.lastSaveWrote();
    if (!caught.written) {
        caught.failure = inbox.saveFailure().value_or("inbox.json isn't written");
        hold.waitForInbox(inbox);
    }
    return caught;
}

} // namespace

bool dictation(DictationJob& job, DictationJobRunner& runner, const std::string& text)
{
    const Caught caught = keep(runner.services().inbox, job.hold, [&job, &text](Inbox& inbox) {
        if (job.note) {
            const DictationController::NoteStyle style = DictationController::spokenNoteStyle(text);
            static_cast<void>(inbox.addNote(style.text, job.label, job.transcript.language, style.action));
        } else {
            inbox.addCaught(text, job.label);
        }
        return false;
    });
    // With restoring on and the file written, the clipboard is left alone; if either is missing,
    // the text goes there.
    if (!job.output.restoreClipboard || !caught.written) {
        TextInserter::writeOwn(*job.desktop.pasteboard, {PasteboardItem{{Pasteboard::plainTextType, text}}});
    }
    runner.recordDelivery(text, job.heard, job.label, job.appID, job.seconds, job.recording);
    return caught.written;
}

Caught note(NoteJob& job,
    Inbox& inbox,
    const std::string& text,
    const std::optional<std::string>& firstAction,
    const std::string& language)
{
    return keep(inbox, job.hold, [&](Inbox& into) {
        // Looked up only now, since the note may be gone by the time its text is ready.
        const std::optional<InboxEntry> target = job.appendTo ? into.entry(*job.appendTo) : std::nullopt;
        if (target && target->kind == InboxEntry::Kind::note) {
            into.append(*job.appendTo, text);
            return true;
        }
        static_cast<void>(into.addNote(text, job.appName, language, firstAction));
        return false;
    });
}

std::string shortReason(const std::string& failure)
{
    // The last ": " counts, so "Couldn't write a: b: Disk full" gives "Disk full"; the 2 skips the
    // colon and the space.
    const std::size_t colon = failure.rfind(": ");
    return colon == std::string::npos ? std::string("inbox.json not written") : failure.substr(colon + 2);
}

} // namespace tamblor::InboxCatch
