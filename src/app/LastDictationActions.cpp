/*
 * Copies the last transcript or sends kept audio through the dictation jobs again. The panel's
 * retry gives the front back to the earlier application, waits on the scheduler, then takes the
 * same path as the menu's retry. The controller is fetched anew at each use and may be null, in
 * which case nothing is copied or retried.
 */
#include "app/LastDictationActions.h"

#include "dictation/DictationController.h"
#include "dictation/DictationJobs.h"
#include "platform/Pasteboard.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Scheduler.h"

#include <chrono>

namespace tamblor {

LastDictationActions::LastDictationActions(Services services)
    : m_services(std::move(services))
{
}

void LastDictationActions::copyLast()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    DictationController* controller = m_services.controller();
    if (!controller || !controller->lastTranscript())
        return;
    copy(*controller->lastTranscript());
}

void LastDictationActions::copy(const std::string& text)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.pasteboard.clear();
    m_services.pasteboard.setString(text);
}

// The text lands where the user was typing: the application they opened the pop-up from comes
// back in front, also when they went on to one of the program's own windows (the Notes window)
// before opening it again.
void LastDictationActions::retryLast()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (closePopover)
        closePopover();
    if (m_services.workspace) {
        if (const std::optional<RunningApplication> previous = m_services.previousApp())
            m_services.workspace->activate(*previous);
    }
    retryLastRecordingSoon();
}

void LastDictationActions::retryLastRecording()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    DictationController* controller = m_services.token.isCancelled() ? nullptr : m_services.controller();
    if (!controller)
        return;
    if (controller->state() != DictationController::State::idle() || !controller->lastRecording()
        || !controller->jobs())
        return;
    Log::info("Retrying last recording");
    // Must precede process(), so that the job it starts finds the keyring due to be asked.
    if (m_services.askKeyringAgain)
        m_services.askKeyringAgain();
    // An earlier note or edit session may have left other values here.
    controller->setKind(DictationController::RecordingKind::dictation);
    controller->setIsEdit(false);
    // A retry has no copied items, so the outcome handed over is already settled with an empty
    // result and nothing has to wait for it.
    CopiedItems nothingCopied(m_services.scheduler);
    nothingCopied.succeed({});
    controller->jobs()->process(*controller->lastRecording(), std::nullopt, std::move(nothingCopied));
}

void LastDictationActions::retryLastRecordingSoon()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The token is captured by copy, so it can be checked before this is touched. The other
    // conditions are checked when the timer fires: a recording begun within the 300 ms makes the
    // retry do nothing.
    m_services.scheduler.schedule(std::chrono::milliseconds(300), [this, token = m_services.token] {
        if (!token.isCancelled())
            retryLastRecording();
    });
}

void LastDictationActions::retryFailedNote()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    DictationController* controller = m_services.controller();
    if (controller && controller->jobs())
        controller->jobs()->retryFailedNote();
}

} // namespace tamblor
