#include "dictation/RecordingHold.h"

#include "dictation/DictationController.h"

#include <utility>

namespace tamblor {

RecordingHold::RecordingHold(const std::shared_ptr<DictationController>& controller,
    const QUuid& recording,
    const AudioRecorder::Samples& samples)
    : m_controller(controller)
    , m_recording(recording)
    , m_holds(true)
{
    controller->retryRecordings().jobStarted(recording, samples);
}

RecordingHold::~RecordingHold()
{
    tell();
}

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
        tell();
        m_controller = std::move(other.m_controller);
        m_recording = other.m_recording;
        m_end = other.m_end;
        m_holds = std::exchange(other.m_holds, false);
    }
    return *this;
}

void RecordingHold::tell()
{
    if (!std::exchange(m_holds, false))
        return;
    if (const auto controller = m_controller.lock())
        controller->retryRecordings().jobEnded(m_recording, m_end);
}

} // namespace tamblor
