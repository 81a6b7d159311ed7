#pragma once

#include "cleanup/LLMCleaner.h"
#include "dictation/CleanupPort.h"
#include "dictation/DictationJobs.h"
#include "platform/Calendar.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>

namespace tamblor {

class ApplicationIndex;
class DictationController;
class EditByVoice;
class FixWatch;
class NoteRecordings;
class DictationHistory;
class Inbox;
class SpellChecker;
class SpendTracker;
class StatsStore;
class Workspace;
struct CleanupRuntime;
struct FrontApp;

// Runs what finished recordings become: each ordinary dictation's job (transcription, spoken
// commands, cleanup, the inbox or the focused field, history and statistics), queued on the
// controller in recording order. Also builds the cleaners the jobs use and records delivered
// dictations. Made once by the app shell next to the controller; main thread only.
class DictationJobRunner final : public DictationJobs, public std::enable_shared_from_this<DictationJobRunner> {
public:
    // What the jobs reach besides the controller. Everything given must outlive the runner and
    // every job it starts.
    struct Services {
        CleanupRuntime& cleanup;
        // Names the application in front (with the controller's workspace).
        ApplicationIndex& applications;
        SpellChecker& spellChecker;
        Inbox& inbox;
        DictationHistory& history;
        StatsStore& stats;
        SpendTracker& spending;
        // The user's calendar: the statistics' days.
        Calendar calendar;
    };

    // The cleaner for one job and the line that describes it in the log.
    struct FrontCleaner {
        LLMCleaner cleaner;
        std::string description;
    };

    // Makes the runner and hands it to the controller.
    static std::shared_ptr<DictationJobRunner> create(const std::shared_ptr<DictationController>& controller,
        Services services);

    // What a recording's start asks of the cleanup (the front application's style, the address to
    // warm), answered by the real front application, its style rules and the chosen provider.
    static CleanupPort cleanupPort(Workspace& workspace, ApplicationIndex& applications, CleanupRuntime& cleanup);

    // ---- DictationJobs ----

    // Queues an ordinary dictation (also the menu's retry of the last recording).
    void
    process(AudioRecorder::Samples samples, std::optional<LanguageCheck> earlyLanguage, CopiedItems copied) override;
    void processNote(AudioRecorder::Samples samples,
        std::optional<QUuid> appendTo,
        std::optional<LanguageCheck> earlyLanguage) override;
    void processEdit(std::optional<AudioRecorder::Samples> samples,
        std::optional<LanguageCheck> earlyLanguage) override;
    std::optional<std::size_t> failedNoteSamples() const override;
    void retryFailedNote() override;
    void checkForFixes() override;
    bool watchesFixes() const override;
    void scheduleFixCheck() override;
    void watchForFix(const std::string& text, const std::string& language) override;

    // ---- Shared by the jobs ----

    // A cleaner for a cleanup settings section, with the dictionary's vocabulary and the phrases
    // its rules will replace (kept as spoken); the job fills in the rest.
    LLMCleaner makeCleaner(const Config::Cleanup& cleanup, std::optional<std::string> appName) const;
    // The cleaner in the front application's writing style (when cleanup.appAware is on).
    FrontCleaner cleanerForFrontApp() const;
    // The application in front now; none when there is none (or it is this program).
    std::optional<FrontApp> frontApp() const;

    // Records a dictation that reached the inbox or the field: the recent dictations and the last
    // transcript, the saved history and the statistics (once per recording). The files are
    // written on the next turn of the main loop, so they never hold up the text on its way to the
    // field.
    void recordDelivery(const std::string& text,
        const std::string& heard,
        const std::string& app,
        const std::string& appID,
        double seconds,
        const QUuid& recording);

    const Services& services() const { return m_services; }
    // Edits, polishes and drafts, notes, and the watch for the user's corrections.
    EditByVoice& edits() const { return *m_edits; }
    NoteRecordings& notes() const { return *m_notes; }
    FixWatch& fixWatch() const { return *m_fixWatch; }
    std::shared_ptr<DictationController> controller() const { return m_controller.lock(); }

private:
    DictationJobRunner(std::weak_ptr<DictationController> controller, Services services);
    bool countOnce(const std::string& text, double seconds, const QUuid& recording);

    std::weak_ptr<DictationController> m_controller;
    Services m_services;
    // The recording already counted in the statistics.
    std::optional<QUuid> m_countedRecording;
    std::shared_ptr<EditByVoice> m_edits;
    std::shared_ptr<NoteRecordings> m_notes;
    std::shared_ptr<FixWatch> m_fixWatch;
};

} // namespace tamblor
