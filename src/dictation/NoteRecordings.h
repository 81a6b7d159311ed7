#pragma once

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
// inbox. A note whose transcription failed keeps its recording for one retry from the menu.
// Main thread only.
class NoteRecordings final : public std::enable_shared_from_this<NoteRecordings> {
public:
    // The recording of the last note that failed and the note it was to be added to.
    struct FailedNote {
        AudioRecorder::Samples samples;
        std::optional<QUuid> appendTo;
    };

    static std::shared_ptr<NoteRecordings> create(std::weak_ptr<DictationController> controller,
        std::weak_ptr<DictationJobRunner> runner);

    void processNote(AudioRecorder::Samples samples,
        std::optional<QUuid> appendTo,
        std::optional<LanguageCheck> earlyLanguage);
    // Transcribes the failed note again, when nothing else is going on.
    void retryFailedNote();
    // Kept until it is retried: a later note that succeeds leaves it.
    const std::optional<FailedNote>& failedNote() const { return m_failedNote; }
    void keepFailed(FailedNote note) { m_failedNote = std::move(note); }

private:
    NoteRecordings(std::weak_ptr<DictationController> controller, std::weak_ptr<DictationJobRunner> runner);

    std::weak_ptr<DictationController> m_controller;
    std::weak_ptr<DictationJobRunner> m_runner;
    std::optional<FailedNote> m_failedNote;
};

} // namespace tamblor
