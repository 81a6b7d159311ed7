#pragma once

#include "input/AudioRecorder.h"
#include "input/CopyWatcher.h"
#include "recognition/LocalWhisper.h"
#include "support/SharedOutcome.h"

#include <QUuid>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// What the user copied while dictating. The clipboard is read once more when the recording ends,
// without the main thread waiting for the application that owns it: the items come a little later.
using CopiedItems = SharedOutcome<std::vector<CopyWatcher::Item>>;

// What a finished recording is handed on to: the dictation, note and edit jobs, which queue
// themselves on the controller's queue (begin, launch) and end through the controller
// (finishJob), and the watch for the user's own corrections of a dictation. Called on the main thread.
class DictationJobs {
public:
    virtual ~DictationJobs() = default;

    // An ordinary dictation: trimmed samples, the language check made while recording, and what
    // the user copied meanwhile.
    virtual void process(AudioRecorder::Samples samples, std::optional<LanguageCheck> earlyLanguage, CopiedItems copied)
        = 0;
    // A note, added to `appendTo` when that note was open at the press.
    virtual void processNote(AudioRecorder::Samples samples,
        std::optional<QUuid> appendTo,
        std::optional<LanguageCheck> earlyLanguage)
        = 0;
    // A spoken edit of the selection; without samples, a polish of the selection.
    virtual void processEdit(std::optional<AudioRecorder::Samples> samples, std::optional<LanguageCheck> earlyLanguage)
        = 0;

    // The note whose transcription failed, kept for one retry: its sample count; none when no
    // note is kept.
    virtual std::optional<std::size_t> failedNoteSamples() const { return std::nullopt; }
    // Transcribes the kept note again into the notes, when dictation is at rest; else nothing.
    virtual void retryFailedNote() {}

    // Reads the corrections the user made to watched dictations, before a new recording changes
    // the text.
    virtual void checkForFixes() {}
    // Whether a dictated field is being watched for corrections.
    virtual bool watchesFixes() const { return false; }
    // Typing may be a correction: check the watched fields again soon.
    virtual void scheduleFixCheck() {}
    // A dictation was pasted into a field: watch that field for the user's corrections.
    virtual void watchForFix(const std::string& text, const std::string& language)
    {
        static_cast<void>(text);
        static_cast<void>(language);
    }
};

} // namespace tamblor
