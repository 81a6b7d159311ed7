#pragma once

#include "dictation/RetryRecordings.h"
#include "input/AudioRecorder.h"
#include "recognition/LocalWhisper.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace tamblor {

class DictationController;
class DictationJobRunner;

// Notes spoken with the note key: each becomes a job in the controller's queue that transcribes
// it, tidies it and adds it to the note open at the press, or saves it as a new note in the
// inbox. Its recording stays kept until the note is in inbox.json (RetryRecordings); a note whose
// transcription failed, or whose recording an earlier run kept, is offered for a retry from the
// menu. Main thread only.
class NoteRecordings final : public std::enable_shared_from_this<NoteRecordings> {
public:
    // The recording of the note the menu's retry offers and the note it was to be added to.
    using FailedNote = RetryRecordings::FailedNote;

    static std::shared_ptr<NoteRecordings> create(std::weak_ptr<DictationController> controller,
        std::weak_ptr<DictationJobRunner> runner);

    // `recording` names a kept recording that is retried; none: a new one.
    void processNote(AudioRecorder::Samples samples,
        std::optional<QUuid> appendTo,
        std::optional<LanguageCheck> earlyLanguage,
        std::optional<QUuid> recording = std::nullopt);
    // Transcribes the failed note again, when nothing else is going on.
    void retryFailedNote();
    // Kept until it is retried: a later note that succeeds leaves it.
    std::optional<FailedNote> failedNote() const;

private:
    NoteRecordings(std::weak_ptr<DictationController> controller, std::weak_ptr<DictationJobRunner> runner);

    std::weak_ptr<DictationController> m_controller;
    std::weak_ptr<DictationJobRunner> m_runner;
};

} // namespace tamblor
