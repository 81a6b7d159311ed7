/*
 * Turns a finished recording into a job on the controller's queue and records what jobs deliver.
 * For a dictation, process registers an id, collects the settings, cleaner, front application and
 * recording facts into one DictationJob, and launches DictationSteps::run with it; the job waits
 * there for its predecessor. Notes, edits and the watch for corrections go to helpers that create
 * builds. The controller is held weakly, so methods that need it lock it first and either return
 * or fall back to defaults when it is gone.
 */
#include "dictation/DictationJobRunner.h"

#include "cleanup/AppStyle.h"
#include "cleanup/FrontApp.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJob.h"
#include "dictation/EditByVoice.h"
#include "dictation/FixWatch.h"
#include "dictation/NoteRecordings.h"
#include "pill/PillPresenter.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "settings/StatsStore.h"
#include "settings/WritingStats.h"
#include "support/MainThread.h"

#include <fmt/format.h>

namespace tamblor {

std::shared_ptr<DictationJobRunner> DictationJobRunner::create(const std::shared_ptr<DictationController>& controller,
    Services services)
{
    // The constructor is private, which rules out make_shared. The helpers are made afterwards
    // because they need the shared runner or its services.
    std::shared_ptr<DictationJobRunner> runner(new DictationJobRunner(controller, std::move(services)));
    runner->m_edits = EditByVoice::create(controller, runner);
    runner->m_notes = NoteRecordings::create(controller, runner);
    // This is the address of the spell checker itself, since the service is a reference member.
    // The lambda therefore holds no share in the runner, but the checker must outlive the watch.
    const SpellChecker* checker = &runner->m_services.spellChecker;
    runner->m_fixWatch = FixWatch::create(controller, [checker](std::string_view word, std::string_view language) {
        return DictationController::isRealWord(*checker, word, language, true);
    });
    controller->setJobs(runner);
    return runner;
}

DictationJobRunner::DictationJobRunner(std::weak_ptr<DictationController> controller, Services services)
    : m_controller(std::move(controller))
    , m_services(std::move(services))
{
}

CleanupPort
DictationJobRunner::cleanupPort(Workspace& workspace, ApplicationIndex& applications, CleanupRuntime& cleanup)
{
    CleanupPort port;
    // Both lambdas capture by reference, so the workspace, the application index and the cleanup
    // runtime must outlive the port. The style is resolved anew on each call, for whichever
    // application is in front then.
    port.frontAppStyle = [&workspace, &applications](const Config::Cleanup& settings) {
        return AppStyle::resolve(FrontApp::current(workspace, applications), settings.appStyles, settings.style).style;
    };
    port.warmUpURL = [&cleanup](const Config::Cleanup& settings, const Env& env) {
        return LLMCleaner(settings, {}, env, cleanup).warmUpURL();
    };
    return port;
}

// ---- Cleaners ----

LLMCleaner DictationJobRunner::makeCleaner(const Config::Cleanup& cleanup, std::optional<std::string> appName) const
{
    const auto controller = m_controller.lock();
    const Config config = controller ? controller->config() : Config();
    const PersonalDictionary dictionary = controller ? controller->dictionary() : PersonalDictionary();
    LLMCleaner cleaner(cleanup, dictionary.vocabulary(config.transcription.vocabulary),
        controller ? controller->env() : Env(), m_services.cleanup);
    cleaner.appName = std::move(appName);
    for (const PersonalDictionary::Replacement& rule : dictionary.activeReplacements()) {
        // The replacement rules look for these phrases as spoken, so a clean-up that reworded one
        // would leave its rule nothing to match.
        cleaner.keepPhrases.push_back(rule.say);
    }
    // Starting values only: once the transcript is known, DictationSteps::run sets these four from
    // the caret's surroundings, the detected language and the scratch commands. A job that resumes
    // cut-off typing returns before that point.
    cleaner.midSentence = false;
    cleaner.scratchPhrases.clear();
    cleaner.forceModel = false;
    cleaner.language = "en";
    return cleaner;
}

std::optional<FrontApp> DictationJobRunner::frontApp() const
{
    const auto controller = m_controller.lock();
    if (!controller || !controller->textDesktop().workspace) {
        return std::nullopt;
    }
    return FrontApp::current(*controller->textDesktop().workspace, m_services.applications);
}

DictationJobRunner::FrontCleaner DictationJobRunner::cleanerForFrontApp() const
{
    const auto controller = m_controller.lock();
    // A copy, so the style chosen for the front application below changes this cleaner and not the
    // user's settings.
    Config::Cleanup cleanup = controller ? controller->config().cleanup : Config::Cleanup();
    if (cleanup.appAware) {
        if (const std::optional<FrontApp> app = frontApp()) {
            const AppStyle::Resolution resolved = AppStyle::resolve(app, cleanup.appStyles, cleanup.style);
            cleanup.style = resolved.style;
            const std::string label = app->displayLabel();
            // The description ends in "(default)" when no app rule matched and the style is the
            // general one. With appAware off, or no application in front, the code falls through
            // to the configured style and a cleaner without an app name.
            return {makeCleaner(cleanup, label),
                "style " + resolved.style + " in " + label + (resolved.rule ? "" : " (default)")};
        }
    }
    const std::string style = cleanup.style;
    return {makeCleaner(cleanup, std::nullopt), "style " + style};
}

// ---- Recording what was delivered ----

void DictationJobRunner::recordDelivery(const std::string& text,
    const std::string& heard,
    const std::string& app,
    const std::string& appID,
    double seconds,
    const QUuid& recording)
{
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    // A dictation whose typing the quit cut off was recorded as its typing began: its rest adds
    // nothing to the history or the statistics.
    if (controller->retryRecordings().typedPart(recording)) {
        return;
    }
    Scheduler& scheduler = controller->scheduler();
    controller->setLastOriginal(DictationHistoryItem::meaningfulOriginal(heard, text));
    controller->setLastTranscript(text);
    // Counted in memory right away; only the history entry and the save are put off.
    const bool counted = countOnce(text, seconds, recording);
    DictationHistory* history = &m_services.history;
    StatsStore* stats = &m_services.stats;
    // The task captures copies of the strings and plain pointers to the two stores, not the
    // runner, so the stores must still exist when it runs. The time is taken now, so the entry
    // carries the moment of delivery rather than of writing.
    scheduler.post([history, stats, counted, text, heard, app, appID, now = scheduler.wallNow()] {
        history->add(text, heard, app, appID, now);
        if (counted) {
            stats->save();
        }
    });
}

// Adds the dictation to the statistics in memory; true when they changed and need saving.
bool DictationJobRunner::countOnce(const std::string& text, double seconds, const QUuid& recording)
{
    // Compares with the recording counted last, so delivering that one again, as after a retry,
    // adds no second count.
    if (m_countedRecording == recording) {
        return false;
    }
    m_countedRecording = recording;
    const std::int64_t words = WritingStats::wordCount(text);
    if (words < 1) {
        return false;
    }
    const auto controller = m_controller.lock();
    const auto now = controller ? controller->scheduler().wallNow() : std::chrono::system_clock::now();
    m_services.stats.current.record(words, seconds, now, m_services.calendar);
    return true;
}

// ---- Starting a dictation ----

void DictationJobRunner::process(AudioRecorder::Samples samples,
    std::optional<LanguageCheck> earlyLanguage,
    CopiedItems copied)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    // The job's identity, new on every call. The recording keeps its own id, lastRecordingID(),
    // and it is that one by which typedPart() and countOnce() recognise a repeat.
    const QUuid id = QUuid::createUuid();
    std::optional<JobHandle> previous
        = controller->queue().begin(id, DictationController::RecordingKind::dictation, false);
    controller->setState(DictationController::State::processing());
    controller->showPill(PillModel::Transcribing{});
    controller->openSendWindow(id);

    const Config& config = controller->config();
    TranscriptionService service = controller->transcriptionService();
    // Converted before dividing, so one and a half times sampleRate samples give 1.5 seconds and
    // not 1.
    const double seconds = static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
    // A retry of a dictation whose typing the quit cut off types the rest of that same text.
    std::optional<RecordingFacts::Typed> typedBefore
        = controller->retryRecordings().typedPart(controller->lastRecordingID());
    if (typedBefore) {
        const std::size_t total = typedBefore->total();
        // The min keeps the unsigned subtraction from wrapping: 50 of 120 characters typed leaves
        // 70, and a count above the total leaves 0.
        Log::info(fmt::format("Its text went in only in part before the quit ({} of {} characters): typing the rest "
                              "({}), nothing transcribed again",
            typedBefore->characters, total, total - std::min(typedBefore->characters, total)));
    } else {
        Log::info(fmt::format("Recorded {:.1f}s (mic: {}), transcribing with {}{}", seconds, controller->micName(),
            service.summary(), previous ? " (after the earlier dictation)" : ""));
    }
    // Style and application are taken now, as the job is queued, not when its turn comes; by then
    // another application may be in front.
    FrontCleaner front = cleanerForFrontApp();
    if (!typedBefore)
        Log::info("Cleanup " + front.description);
    const std::optional<FrontApp> app = frontApp();

    DictationJob job(std::move(service), std::move(front.cleaner), std::move(copied));
    job.controller = controller;
    job.runner = weak_from_this();
    job.desktop = controller->textDesktop();
    job.id = id;
    job.previous = std::move(previous);
    job.samples = std::move(samples);
    job.earlyLanguage = std::move(earlyLanguage);
    job.seconds = seconds;
    job.recording = controller->lastRecordingID();
    job.typedBefore = std::move(typedBefore);
    job.output = config.output;
    job.inboxEnabled = config.inbox.enabled;
    job.notePhrases = config.inbox.notePhrases;
    job.dictionary = controller->dictionary();
    job.label = app ? app->displayLabel() : "Unknown app";
    job.appID = app ? app->bundleID : std::string();
    // Must follow the lines that fill job.recording and job.samples: the samples parameter has
    // already been moved from, so the hold has to be given the job's own.
    job.hold = RecordingHold(controller, job.recording, job.samples);
    job.gate.emplace(DeliveryGate::Setup{job.desktop, controller->hotkeyHoldHandle(), controller->heldKeyboardHandle(),
        controller->heldKeyboard().atRecordingStart()});
    // A key the job may send (the engine's, or one the clean-up would choose) that the keyring
    // couldn't give: the job waits for the keys being read, or read again now that the keyring may
    // answer otherwise, and then takes its engine and clean-up keys from what was read.
    if (controller->readKeysAgain) {
        const Env& env = controller->env();
        const auto keyName = job.service.keyName();
        const bool awaited = (keyName && env.isUnreadable(*keyName))
            || !LLMCleaner::unreadableCandidateKeys(job.cleaner.config, env).empty();
        // When set, run waits for this before transcribing, then fetches the transcription service
        // and the environment from the controller again. When unset, the job keeps the ones it was
        // built with.
        if (awaited)
            job.keysRead = controller->readKeysAgain();
    }
    // std::function needs a copyable callable, so the job sits behind a shared pointer and the
    // lambda copies only that. Calling the body moves the job out, so it can be called just once,
    // as launch() does.
    auto held = std::make_shared<DictationJob>(std::move(job));
    auto body = [held](CancellationToken token) { return DictationSteps::run(std::move(*held), std::move(token)); };
    controller->queue().launch(id, body);
}

void DictationJobRunner::processNote(AudioRecorder::Samples samples,
    std::optional<QUuid> appendTo,
    std::optional<LanguageCheck> earlyLanguage)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_notes->processNote(std::move(samples), std::move(appendTo), std::move(earlyLanguage));
}

std::optional<std::size_t> DictationJobRunner::failedNoteSamples() const
{
    // A failed note with no samples gives 0, which callers can tell apart from no failed note at
    // all.
    if (const auto& note = m_notes->failedNote()) {
        return note->samples.size();
    }
    return std::nullopt;
}

void DictationJobRunner::retryFailedNote()
{
    m_notes->retryFailedNote();
}

void DictationJobRunner::processEdit(std::optional<AudioRecorder::Samples> samples,
    std::optional<LanguageCheck> earlyLanguage)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_edits->processEdit(std::move(samples), std::move(earlyLanguage));
}

// ---- Learning from fixes ----

void DictationJobRunner::checkForFixes()
{
    // No null check is needed in these forwards: create() sets all three helpers before the
    // controller or the caller receives the runner.
    m_fixWatch->checkForFixes();
}

bool DictationJobRunner::watchesFixes() const
{
    return m_fixWatch->watches();
}

void DictationJobRunner::scheduleFixCheck()
{
    m_fixWatch->scheduleFixCheck();
}

void DictationJobRunner::watchForFix(const std::string& text, const std::string& language)
{
    m_fixWatch->watchForFix(text, language);
}

} // namespace tamblor
