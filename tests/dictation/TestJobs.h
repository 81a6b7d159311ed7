#pragma once

#include "dictation/DictationController.h"
#include "dictation/DictationJobs.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor::test {

// What one small test job does: "transcribes" for a while on the virtual clock, pastes its text
// through the real text inserter, presses Return when a send is owed, and ends with a message.
struct JobScript {
    double transcribeSeconds = 1.0;
    std::string text = "hello";
    std::optional<std::string> message;
    bool isError = false;
    bool sendPhrase = false;
    // False: the job ends after transcribing without putting anything in ("No speech heard").
    bool deliver = true;
    // Edit jobs only: no language model available, the job ends before it is queued.
    bool noProvider = false;
};

// The seam between the controller and the jobs, recording every recording handed over (with its
// time) and running small queued jobs for each, so that queue, state and pill can be watched.
class TestJobs final : public DictationJobs {
public:
    struct Handed {
        double at = 0;
        std::string what; // "dictation", "note", "edit" or "polish"
        std::size_t samples = 0;
        std::optional<QUuid> appendTo;
        bool hadLanguageCheck = false;
        std::optional<CopiedItems> copied;
        // How many copied items came with it (once the clipboard's last look is done).
        std::size_t copiedCount() const { return copied && copied->value() ? copied->value()->size() : 0; }
    };

    TestJobs(Scheduler& scheduler, Scheduler::TimePoint start);

    void setController(std::weak_ptr<DictationController> controller) { m_controller = std::move(controller); }
    // Scripts for the next jobs, in order; once they run out, jobs use the default script.
    void script(JobScript next) { m_scripts.push_back(std::move(next)); }
    JobScript defaultScript;

    void
    process(AudioRecorder::Samples samples, std::optional<LanguageCheck> earlyLanguage, CopiedItems copied) override;
    void processNote(AudioRecorder::Samples samples,
        std::optional<QUuid> appendTo,
        std::optional<LanguageCheck> earlyLanguage) override;
    void processEdit(std::optional<AudioRecorder::Samples> samples,
        std::optional<LanguageCheck> earlyLanguage) override;
    void checkForFixes() override { ++fixChecks; }

    std::vector<Handed> handed;
    // "1.50 start hello", "2.50 paste hello", "2.62 Return" ..., per job, in the order they happen.
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    int fixChecks = 0;

private:
    void queue(DictationController::RecordingKind kind, bool isEdit, const std::string& what);
    JobScript nextScript();
    double secondsNow() const;

    Scheduler& m_scheduler;
    Scheduler::TimePoint m_start;
    std::weak_ptr<DictationController> m_controller;
    std::deque<JobScript> m_scripts;
};

} // namespace tamblor::test
