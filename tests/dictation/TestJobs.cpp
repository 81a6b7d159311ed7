/*
 * Plays scripted jobs in place of real transcription, so tests can set how long a job takes and
 * how it ends. Each kind of recording is noted in `handed` and then goes through queue, which
 * registers it with the controller and launches runJob. That coroutine waits for the job before
 * it, sleeps for the scripted time, pastes, and reports back through finishJob. Jobs hold the
 * controller weakly and share one list of timed events.
 */
#include "dictation/TestJobs.h"

#include "text/TextInserter.h"

#include <fmt/format.h>

namespace tamblor::test {
namespace {

struct JobContext {
    std::weak_ptr<DictationController> controller;
    Scheduler* scheduler = nullptr;
    Scheduler::TimePoint start;
    std::shared_ptr<std::vector<std::string>> events;
    QUuid id;
    std::optional<JobHandle> predecessor;
    JobScript script;
    bool isDictation = true;

    void note(const std::string& event) const
    {
        events->push_back(fmt::format("{:.2f} {}", scheduler->secondsSince(start), event));
    }
};

// Takes its arguments by value so that they live in the coroutine's frame; references could dangle
// once it is suspended.
Task<void> runJob(JobContext job, CancellationToken token)
{
    // Keeps pastes in the order of the recordings, even when a later script is quicker.
    if (job.predecessor) {
        co_await job.predecessor->finished(token);
    }
    job.note("start " + job.script.text);
    const bool transcribed
        = co_await job.scheduler->sleep(DictationTimings::seconds(job.script.transcribeSeconds), token);
    if (!transcribed) {
        job.note("cancelled " + job.script.text);
        throw Cancelled();
    }
    // Locked only after the sleep, so a waiting job doesn't keep the controller alive. A job no
    // longer live must neither paste nor finish.
    auto controller = job.controller.lock();
    if (!controller || !controller->queue().isLive(job.id)) {
        co_return;
    }
    if (!job.script.deliver) {
        controller->finishJob(job.id, job.script.message, job.script.isError);
        co_return;
    }
    bool inserted = true;
    if (!job.script.text.empty()) {
        // As a dictation does: a text the keys couldn't bring in waits on the clipboard.
        try {
            co_await TextInserter::insert(controller->textDesktop(), job.script.text, controller->config().output);
        } catch (const TextInserter::InsertionError&) {
            // Not the end of the job: sendAfterInsertion is told that the text didn't go in, and
            // "paste" is noted either way.
            inserted = false;
        }
        job.note("paste " + job.script.text);
    }
    if (job.isDictation) {
        const bool pressed
            = co_await controller->sendAfterInsertion(job.id, job.script.text, inserted, job.script.sendPhrase);
        if (pressed) {
            job.note("Return after " + job.script.text);
        }
    }
    controller->finishJob(job.id, job.script.message, job.script.isError);
}

} // namespace

TestJobs::TestJobs(Scheduler& scheduler, Scheduler::TimePoint start)
    : m_scheduler(scheduler)
    , m_start(start)
{
}

double TestJobs::secondsNow() const
{
    return m_scheduler.secondsSince(m_start);
}

JobScript TestJobs::nextScript()
{
    // Scripts are used up in the order they were added; the default one can be used any number of
    // times.
    if (m_scripts.empty()) {
        return defaultScript;
    }
    JobScript next = std::move(m_scripts.front());
    m_scripts.pop_front();
    return next;
}

void TestJobs::process(AudioRecorder::Samples samples, std::optional<LanguageCheck> earlyLanguage, CopiedItems copied)
{
    handed.push_back({secondsNow(), "dictation", samples.size(), std::nullopt, earlyLanguage.has_value(), copied});
    queue(DictationController::RecordingKind::dictation, false, "dictation");
}

void TestJobs::processNote(AudioRecorder::Samples samples,
    std::optional<QUuid> appendTo,
    std::optional<LanguageCheck> earlyLanguage)
{
    handed.push_back({secondsNow(), "note", samples.size(), appendTo, earlyLanguage.has_value(), std::nullopt});
    queue(DictationController::RecordingKind::note, false, "note");
}

void TestJobs::processEdit(std::optional<AudioRecorder::Samples> samples, std::optional<LanguageCheck> earlyLanguage)
{
    // An edit without samples is a "polish", noted with a count of 0.
    const std::string what = samples ? "edit" : "polish";
    handed.push_back(
        {secondsNow(), what, samples ? samples->size() : 0, std::nullopt, earlyLanguage.has_value(), std::nullopt});
    queue(DictationController::RecordingKind::dictation, true, what);
}

// As the real jobs do: register, show the working pill, open the send window for a dictation,
// then run the job behind its predecessor.
void TestJobs::queue(DictationController::RecordingKind kind, bool isEdit, const std::string& what)
{
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    JobContext job;
    job.controller = controller;
    job.scheduler = &m_scheduler;
    job.start = m_start;
    job.events = events;
    job.id = QUuid::createUuid();
    job.script = nextScript();
    // Goes by `what`, because edits carry the kind `dictation` too and must get no send window.
    job.isDictation = what == "dictation";
    controller->setState(DictationController::State::processing());
    controller->showPill(PillModel::Transcribing{});
    job.predecessor = controller->queue().begin(job.id, kind, isEdit);
    // Ends at once, after registering and without launching; its script is used up all the same.
    if (isEdit && job.script.noProvider) {
        controller->finishJob(job.id, "Editing needs an AI model", true);
        return;
    }
    if (job.isDictation) {
        controller->openSendWindow(job.id);
    }
    controller->queue().launch(job.id, [job](CancellationToken token) { return runJob(job, std::move(token)); });
}

} // namespace tamblor::test
