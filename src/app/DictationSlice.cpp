// The dictation slice: a note being recorded, the last dictation and the earlier ones, retrying.
#include "app/PanelSlices.h"

#include "dictation/DictationController.h"
#include "support/Text.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

namespace {

constexpr double samplesPerSecond = 16000;

} // namespace

void writeDictation(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const DictationController* controller = sources.controller();
    // Without a controller the state reads as idle and every field below is still written, so
    // nothing from an earlier write stays behind.
    const auto state = controller ? controller->state() : DictationController::State::idle();
    // The wait for a second tap counts as recording too, so the note's mark doesn't drop out
    // between the two taps.
    const bool noteRecording = controller && controller->kind() == DictationController::RecordingKind::note
        && (state.isRecording() || state.which() == DictationController::State::Case::awaitingSecondTap);
    s.isRecordingNote = noteRecording;
    s.recordingNoteTarget = noteRecording ? controller->appendTarget() : std::nullopt;

    if (controller && controller->lastTranscript())
        s.lastTranscript = std::string(Text::trimmed(*controller->lastTranscript()));
    else
        s.lastTranscript.reset();
    s.lastOriginal = controller ? controller->lastOriginal() : std::nullopt;
    // The recording's size is its number of samples: 48000 of them give 3.0 s.
    s.lastRecordingSeconds = controller && controller->lastRecording()
        ? static_cast<double>(controller->lastRecording()->size()) / samplesPerSecond
        : 0;
    s.earlierDictations.clear();
    // The first history entry is skipped, so three entries give two earlier ones; the check for
    // empty keeps begin() + 1 valid.
    if (controller && !controller->history().empty())
        s.earlierDictations.assign(controller->history().begin() + 1, controller->history().end());
    s.canRetry = controller && controller->lastRecording() && state == DictationController::State::idle();
}

} // namespace tamblor::PanelSlices
