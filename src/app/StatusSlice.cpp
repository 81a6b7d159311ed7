// The status slice: the status line, the permissions the program needs and the standing warnings.
#include "app/PanelRefresh.h"
#include "app/PanelSlices.h"
#include "app/PrivacyLinks.h"

#include "dictation/DictationController.h"
#include "recognition/LocalWhisper.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "support/Text.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

// Turns the controller's state into the phase that writeStatus hands to statusFor. With no
// controller the state is taken as idle, so a null pointer ends in the idle phase at the bottom.
PanelModel::ControllerPhase controllerPhase(const DictationController* controller)
{
    const auto state = controller ? controller->state() : DictationController::State::idle();
    using Case = DictationController::State::Case;
    switch (state.which()) {
    case Case::recording:
        return state.mode() == RecordingMode::handsFree ? PanelModel::ControllerPhase::recordingHandsFree
                                                        : PanelModel::ControllerPhase::recordingHeld;
    case Case::awaitingSecondTap:
        return PanelModel::ControllerPhase::waitingForSecondTap;
    case Case::processing:
        // Processing shows as two phases: while the held keyboard says a job waits, the panel
        // names the keyboard as what holds things up.
        return controller && controller->heldKeyboard().jobWaits() ? PanelModel::ControllerPhase::waitingForKeyboard
                                                                   : PanelModel::ControllerPhase::processing;
    case Case::idle:
        break;
    }
    return PanelModel::ControllerPhase::idle;
}

void writeStatus(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const AppSettings& settings = sources.settings;
    const bool monitorRunning = sources.monitorRunning();
    const bool microphone = sources.microphoneAllowed();
    s.enabled = sources.enabled();
    // Reads s.enabled, so the switch has to be stored on the line before.
    s.status = PanelModel::statusFor({monitorRunning, microphone, sources.speechModelProblem().has_value(), s.enabled,
        controllerPhase(sources.controller())});
    s.permissions = PanelRefresh::permissions(
        settings.hotkey.displayName(), microphone, monitorRunning, sources.accessibilityOn());
    // The microphone's row offers the sound settings only while it shows its button, and only where
    // such a program is installed (looked up then, so one installed meanwhile is found).
    if (!microphone)
        s.soundSettingsAvailable = PrivacyLinks::installedSoundSettings().has_value();
    // Compared in lower case, so "Local" in the settings counts as the local engine too.
    const bool local = Text::lowercased(settings.config.transcription.engine) == "local";
    // An unset keyboardHeldElsewhere counts as not held, because calling an empty std::function
    // throws. The program's path is looked up only for the local engine, as && stops before it
    // otherwise.
    s.warnings = PanelRefresh::warnings(settings.configError, settings.hotkeyError,
        sources.keyboardHeldElsewhere && sources.keyboardHeldElsewhere(),
        local && !LocalWhisper(settings.config.transcription, sources.speech).binaryPath());
    // Added after the assignment above, which replaces the whole list; earlier they would be lost.
    for (std::string& warning :
        PanelRefresh::saveWarnings(DictationHistory::shared().saveFailure(), StatsStore::shared().saveFailure()))
        s.warnings.push_back(std::move(warning));
}

} // namespace tamblor::PanelSlices
