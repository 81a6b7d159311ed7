/*
 * Sets up the job for a spoken edit or a polish and remembers where the last draft went.
 * processEdit gathers what the job needs at the time of the request, enters it in the controller's
 * queue and hands it to EditSteps::run, which does the slow work. After a draft is written,
 * rememberDraft starts a detached search for it, and a later job reads the place found through
 * lastDraft. The controller and runner are held weakly, so each use locks them first and gives up
 * when they are gone.
 */
#include "dictation/EditByVoice.h"

#include "cleanup/AppStyle.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/EditJob.h"
#include "pill/PillPresenter.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <array>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// Waited one after the other: the second look comes about 850 ms after the start, plus the time
// the first one took.
constexpr std::array<Scheduler::Duration, 2> lookUpDelays{250ms, 600ms};

// Detached: holds the edits weakly and everything else by value.
Task<void> findDraft(std::weak_ptr<EditByVoice> weak,
    TextDesktop desktop,
    std::string text,
    void (*found)(EditByVoice&, DraftByVoice::Place))
{
    for (const Scheduler::Duration delay : lookUpDelays) {
        // A wait cut short counts as done.
        const bool waited = co_await desktop.scheduler->sleep(delay);
        static_cast<void>(waited);
        // Checked before the look-up too, so that no background work starts for edits that no
        // longer exist.
        if (weak.expired()) {
            co_return;
        }
        // Captures copies, because it runs on the background executor while this coroutine is
        // suspended.
        auto lookUp = [desktop, text] { return FixLearner::findInserted(desktop, text); };
        const std::optional<FixLearner::Inserted> inserted = co_await desktop.background->run(std::move(lookUp));
        // Locked only after the wait, so that the search doesn't keep the edits alive while it
        // runs.
        const auto self = weak.lock();
        if (!self) {
            co_return;
        }
        if (inserted) {
            // The follow-up window counts from this moment, not from the paste.
            found(*self, {inserted->field, inserted->text, inserted->range, desktop.scheduler->now()});
            co_return;
        }
    }
    if (!weak.expired()) {
        Log::info("Draft by voice: the app doesn't share the text; a follow-up needs the draft selected");
    }
}

} // namespace

std::shared_ptr<EditByVoice> EditByVoice::create(std::weak_ptr<DictationController> controller,
    std::weak_ptr<DictationJobRunner> runner)
{
    // The constructor is private, which rules out std::make_shared. A shared owner is required,
    // since weak_from_this is used for jobs and searches.
    return std::shared_ptr<EditByVoice>(new EditByVoice(std::move(controller), std::move(runner)));
}

EditByVoice::EditByVoice(std::weak_ptr<DictationController> controller, std::weak_ptr<DictationJobRunner> runner)
    : m_controller(std::move(controller))
    , m_runner(std::move(runner))
{
}

void EditByVoice::processEdit(std::optional<AudioRecorder::Samples> samples, std::optional<LanguageCheck> earlyLanguage)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    const auto runner = m_runner.lock();
    if (!controller || !runner) {
        return;
    }
    controller->setState(DictationController::State::processing());
    controller->showPill(PillModel::Transcribing{});

    const std::optional<FrontApp> appAtPress = runner->frontApp();
    const std::string label = appAtPress ? appAtPress->displayLabel() : "Unknown app";
    const bool armed = controller->polishArmed();
    TranscriptionService service = controller->transcriptionService();
    if (samples) {
        Log::info(fmt::format("Edit instruction recorded {:.1f}s in {} (mic: {}), transcribing with {}",
            static_cast<double>(samples->size()) / AudioRecorder::sampleRate, label, controller->micName(),
            service.summary()));
    } else {
        Log::info("Polish in " + label);
        controller->pill().model().setDetail("Polishing");
    }
    const QUuid id = QUuid::createUuid();
    // Entering the queue yields the job before this one, if there is one; this job waits for its
    // end before touching the selection.
    std::optional<JobHandle> previous
        = controller->queue().begin(id, DictationController::RecordingKind::dictation, true);

    Config::Cleanup settings = LLMCleaner::editSettings(controller->config().cleanup, controller->env());
    const std::optional<FrontApp> frontApp = runner->frontApp();
    // The app's style replaces the configured one only when app awareness is on and the
    // application is known; otherwise the configured style stays.
    if (settings.appAware && frontApp) {
        settings.style = AppStyle::resolve(frontApp, settings.appStyles, settings.style).style;
    }
    const TextDesktop& desktop = controller->textDesktop();
    EditJob job(std::move(service), runner->makeCleaner(settings, label));
    Log::info("Edit with " + job.cleaner.summary());
    job.provider = job.cleaner.provider();
    // Checked before launch, so without a provider nothing is transcribed and no selection is
    // read.
    if (!job.provider) {
        Log::info("Edit: no AI provider (API key, Ollama or Apple Intelligence) available");
        // Only this edit ends: a dictation still running keeps the state, and the next job waits for it.
        controller->finishJob(id, "Editing needs an AI model", true);
        return;
    }
    job.controller = controller;
    job.runner = runner;
    // Weak, so that a queued job doesn't keep this object alive.
    job.edits = weak_from_this();
    job.desktop = desktop;
    job.keys = &controller->keyState();
    job.id = id;
    job.previous = std::move(previous);
    job.samples = std::move(samples);
    job.earlyLanguage = std::move(earlyLanguage);
    job.frontApp = frontApp;
    // Taken now and compared by process id once the model has answered, which decides between
    // pasting and copying.
    job.front = desktop.workspace ? desktop.workspace->frontmostApplication() : std::nullopt;
    job.output = controller->config().output;
    job.appName = label;
    job.armed = armed;
    // The shared pointer lets the callable be copied without copying the job. Its body moves the
    // job out, so it may be called only once.
    auto held = std::make_shared<EditJob>(std::move(job));
    auto body = [held](CancellationToken token) { return EditSteps::run(std::move(*held), std::move(token)); };
    controller->queue().launch(id, body);
}

void EditByVoice::rememberDraft(std::string text)
{
    // Dropped before the search begins: if the new draft is never found, a follow-up must not
    // change the older one instead.
    m_lastDraft.reset();
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    findDraft(weak_from_this(), controller->textDesktop(), std::move(text),
        [](EditByVoice& self, DraftByVoice::Place place) {
            if (place.field.web) {
                Log::info("Draft by voice: draft found in the web view, follow-ups can change it");
            }
            self.m_lastDraft = std::move(place);
        })
        .detach();
}

} // namespace tamblor
