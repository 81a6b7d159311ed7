/*
 * Turns the state into a short text; the mode matters only while recording.
 */
#include "dictation/DictationState.h"

namespace tamblor {

std::string DictationState::description() const
{
    switch (m_case) {
    case Case::idle:
        return "idle";
    case Case::recording:
        return m_mode == RecordingMode::hold ? "recording(hold)" : "recording(handsFree)";
    case Case::awaitingSecondTap:
        return "awaitingSecondTap";
    case Case::processing:
        return "processing";
    }
    // Reached only by a value the switch does not list.
    return "idle";
}

} // namespace tamblor
