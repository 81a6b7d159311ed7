/*
 * Turns note audio into queued jobs and retries a note that failed. New recordings and retries
 * both go through processNote(), which enters the job in the queue, fills a NoteJob with copies of
 * the current settings and launches it; a retry first takes the kept recording from the
 * controller's store and passes its id along. The controller and the runner are held weakly, so
 * calls after they are gone do nothing.
 */
#include "dictation/NoteRecordings.h"

#include "cleanup/FrontApp.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/NoteJob.h"
#include "notes/Inbox.h"
#include "settings/Log.h"
#include "support/MainThread.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

double secondsOf(const AudioRecorder::Samples& samples)
{
    // The cast keeps the fraction: one and a half times sampleRate samples give 1.5.
    return static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
}

} // namespace

std::shared_ptr<NoteRecordings> NoteRecordings::create(std::weak_ptr<DictationController> controller,
    std::weak_ptr<DictationJobRunner> runner)
{
    // std::make_shared can't reach the private constructor.
    return std::shared_ptr<NoteRecordings>(new NoteRecordings(std::move(controller), std::move(runner)));
}

NoteRecordings::NoteRecordings(std::weak_ptr<DictationController> controller, std::weak_ptr<DictationJobRunner> runner)
    : m_controller(std::move(controller))
    , m_runner(std::move(runner))
{
}

void NoteRecordings::processNote(AudioRecorder::Samples samples,
    std::optional<QUuid> appendTo,
    std::optional<LanguageCheck> earlyLanguage,
    std::optional<QUuid> recording)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    const auto runner = m_runner.lock();
    if (!controller || !runner) {
        return;
    }
    controller->setState(DictationController::State::processing());
    controller->showPill(PillModel::Transcribing{});
    TranscriptionService service = controller->transcriptionService();
    // Measured before the samples are moved into the job.
    const double seconds = secondsOf(samples);
    Log::info(fmt::format(
        "Note recorded {:.1f}s (mic: {}), transcribing with {}", seconds, controller->micName(), service.summary()));
    const QUuid id = QUuid::createUuid();
    // Gives the job in front, if there is one, which the new job waits for before it transcribes.
    std::optional<JobHandle> previous = controller->queue().begin(id, DictationController::RecordingKind::note, false);

    // A note is tidied in the standard style, never translated and not for any application.
    Config::Cleanup cleanup = controller->config().cleanup;
    cleanup.style = "standard";
    cleanup.outputLanguage.clear();
    const std::optional<FrontApp> app = runner->frontApp();
    NoteJob job(std::move(service), runner->makeCleaner(cleanup, std::nullopt));
    job.controller = controller;
    job.runner = runner;
    job.id = id;
    job.previous = std::move(previous);
    job.samples = std::move(samples);
    job.appendTo = std::move(appendTo);
    job.earlyLanguage = std::move(earlyLanguage);
    job.notePhrases = controller->config().inbox.notePhrases;
    job.dictionary = controller->dictionary();
    job.seconds = seconds;
    job.appName = app ? app->displayLabel() : "Unknown app";
    // A retry keeps its recording's id; a new recording gets a fresh one, separate from the job's
    // id.
    job.recording = recording.value_or(QUuid::createUuid());
    // Has to follow the moves above, since it reads the samples and the target from the job.
    job.hold = RecordingHold(controller, job.recording, job.samples, RecordingFacts::note(job.appendTo));
    // Shared because the job can only be moved, which would make the lambda move-only too. Running
    // the body empties the job, so it may run just once.
    auto held = std::make_shared<NoteJob>(std::move(job));
    auto body = [held](CancellationToken token) { return NoteSteps::run(std::move(*held), std::move(token)); };
    controller->queue().launch(id, body);
}

void NoteRecordings::retryFailedNote()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    const auto runner = m_runner.lock();
    if (!controller || !runner || controller->state() != DictationController::State::idle()
        || !controller->retryRecordings().failedNote()) {
        return;
    }
    // failedNote() was checked above, so there is a note to dereference.
    FailedNote note = std::move(*controller->retryRecordings().takeFailedNote());
    Log::info(fmt::format("Retrying the note that failed ({:.0f}s)", secondsOf(note.samples)));
    controller->setKind(DictationController::RecordingKind::note);
    controller->setIsEdit(false);
    std::optional<QUuid> target;
    // If the target is gone or no longer a note, the retry makes a new note instead.
    if (note.appendTo) {
        const std::optional<InboxEntry> entry = runner->services().inbox.entry(*note.appendTo);
        if (entry && entry->kind == InboxEntry::Kind::note) {
            target = note.appendTo;
        }
    }
    controller->setAppendTarget(target);
    // The old id goes along, so the job holds the same recording rather than a second one.
    processNote(std::move(note.samples), target, std::nullopt, note.id);
}

std::optional<NoteRecordings::FailedNote> NoteRecordings::failedNote() const
{
    const auto controller = m_controller.lock();
    return controller ? controller->retryRecordings().failedNote() : std::nullopt;
}

} // namespace tamblor
