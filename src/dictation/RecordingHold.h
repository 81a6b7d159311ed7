#pragma once

#include "dictation/RecordingFacts.h"
#include "dictation/RetryRecordings.h"
#include "input/AudioRecorder.h"

#include <QUuid>

#include <memory>

namespace tamblor {

class DictationController;
class Inbox;

// A job's hold on its recording: the controller keeps the recording (on disk, through its keeper)
// while the job holds it, and when the job goes, however it ends, the hold tells how: finished,
// unless the job said otherwise. Move-only; a moved-from hold tells nothing.
class RecordingHold final {
public:
    RecordingHold() = default;
    RecordingHold(const std::shared_ptr<DictationController>& controller,
        const QUuid& recording,
        const AudioRecorder::Samples& samples,
        const RecordingFacts& facts = {});
    ~RecordingHold();
    RecordingHold(RecordingHold&& other) noexcept;
    RecordingHold& operator=(RecordingHold&& other) noexcept;
    RecordingHold(const RecordingHold&) = delete;
    RecordingHold& operator=(const RecordingHold&) = delete;

    // How the job ended for its recording, told when the hold goes.
    void endAs(RetryRecordings::End end) { m_end = end; }
    // Told now, before the job goes (what Retry offers changes at once).
    void end(RetryRecordings::End end);
    // The job's text is in the inbox, which couldn't write it: the recording stays kept until the
    // inbox has written it.
    void waitForInbox(Inbox& inbox);
    // The text went in only in part before typing stopped: the recording waits for a retry, which
    // types the rest.
    void typedInPart(RecordingFacts::Typed typed);

private:
    void tell();

    std::weak_ptr<DictationController> m_controller;
    QUuid m_recording;
    RetryRecordings::End m_end = RetryRecordings::End::finished;
    bool m_holds = false;
};

} // namespace tamblor
