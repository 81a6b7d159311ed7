#pragma once

#include "pill/PillModel.h"

#include <string>

namespace tamblor {

// Where the dictation controller is: idle, recording (held or hands-free), waiting whether a tap
// gets a second one, or processing the jobs of earlier recordings. A value; the controller holds
// the one in force (DictationController::State).
class DictationState final {
public:
    enum class Case { idle, recording, awaitingSecondTap, processing };

    static DictationState idle() { return DictationState(Case::idle, RecordingMode::hold); }
    static DictationState recording(RecordingMode mode) { return DictationState(Case::recording, mode); }
    static DictationState awaitingSecondTap() { return DictationState(Case::awaitingSecondTap, RecordingMode::hold); }
    static DictationState processing() { return DictationState(Case::processing, RecordingMode::hold); }

    Case which() const { return m_case; }
    // The recording's mode; hold for every other case.
    RecordingMode mode() const { return m_mode; }
    bool isRecording() const { return m_case == Case::recording; }
    // "idle", "recording(hold)", "recording(handsFree)", "awaitingSecondTap", "processing".
    std::string description() const;

    bool operator==(const DictationState&) const = default;

private:
    DictationState(Case which, RecordingMode mode)
        : m_case(which)
        , m_mode(mode)
    {
    }
    Case m_case;
    RecordingMode m_mode;
};

} // namespace tamblor
