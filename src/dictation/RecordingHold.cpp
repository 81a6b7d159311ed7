/*
 * Ties a kept recording to its job and tells the controller's retry recordings how that job ended.
 * The constructor reports the start; the end is told once, by end() or on destruction, with
 * whichever end was set last. Waiting for the inbox and typing in part only set that end and leave
 * the telling for later. The duty to report moves with the object, and nothing is reported once
 * the controller is gone.
 */
#include "dictation/RecordingHold.h"

#include "dictation/DictationController.h"
#include "notes/Inbox.h"

#include <utility>

namespace tamblor {

RecordingHold::RecordingHold(const std::shared_ptr<DictationController>& controller,
    const QUuid& recording,
    const AudioRecorder::Samples& samples,
    const RecordingFacts& facts)
    : m_controller(controller)
    , m_recording(recording)
    , m_holds(true)
{
    controller->retryRecordings().jobStarted(recording, samples, facts);
}

RecordingHold::~RecordingHold()
{
    tell();
}

// The source gives up its hold, so its destructor reports nothing.
RecordingHold::RecordingHold(RecordingHold&& other) noexcept
    : m_controller(std::move(other.m_controller))
    , m_recording(other.m_recording)
    , m_end(other.m_end)
    , m_holds(std::exchange(other.m_holds, false))
{
}

RecordingHold& RecordingHold::operator=(RecordingHold&& other) noexcept
{
    if (this != &other) {
        // The recording held until now is reported as ended before its id is overwritten.
        tell();
        m_controller = std::move(other.m_controller);
        m_recording = other.m_recording;
        m_end = other.m_end;
        m_holds = std::exchange(other.m_holds, false);
    }
    return *this;
}

void RecordingHold::end(RetryRecordings::End end)
{
    m_end = end;
    tell();
}

void RecordingHold::waitForInbox(Inbox& inbox)
{
    if (!m_holds)
        return;
    m_end = RetryRecordings::End::waitsForInbox;
    // Captures copies and not `this`, since the hold may be destroyed with its job before a write
    // works.
    inbox.whenWritten([owner = m_controller, recording = m_recording] {
        if (const auto controller = owner.lock())
            controller->retryRecordings().inboxSaved(recording);
    });
}

void RecordingHold::typedInPart(RecordingFacts::Typed typed)
{
    if (!m_holds)
        return;
    m_end = RetryRecordings::End::failed;
    if (const auto controller = m_controller.lock())
        controller->retryRecordings().typedInPart(m_recording, std::move(typed));
}

void RecordingHold::tell()
{
    if (!std::exchange(m_holds, false))
        return;
    if (const auto controller = m_controller.lock())
        controller->retryRecordings().jobEnded(m_recording, m_end);
}

} // namespace tamblor
