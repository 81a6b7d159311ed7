// One recording from the accepted press to its samples: the refusals, the microphone with its
// watchdog, the listening pill, copy watching, live words, connection warming, the work that waits
// for the hold threshold, the start tone, the tick with its time limit and early language check,
// and at the end the checks that drop a recording or hand it to a job.
#include "dictation/DictationController.h"

#include "dictation/DictationJobs.h"
#include "pill/PillPresenter.h"
#include "platform/AudioInput.h"
#include "platform/SpeechAnalyzer.h"
#include "recognition/LanguageMode.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/TranscriptionService.h"
#include "settings/Log.h"
#include "support/Text.h"
#include "support/MainThread.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto micPatience = 3s;
constexpr auto tickInterval = 250ms;
constexpr double slowPress = 0.05;
constexpr double earlyCheckFrom = 4.5;
constexpr double earlyCheckUntil = 30;
constexpr double trimPadding = 0.25;
constexpr double errorSeconds = 3.0;
constexpr double messageSeconds = 1.4;

// Asks for the microphone when the question is still open; the answer only matters next time.
Task<void> askForMicrophone(Task<bool> ask)
{
    const bool granted = co_await std::move(ask);
    static_cast<void>(granted);
}

// Stops the copy watcher and hands its items over once the last look at the clipboard is done.
Task<void> collectCopies(Task<std::vector<CopyWatcher::Item>> finishing, CopiedItems copied, bool watching)
{
    std::vector<CopyWatcher::Item> items = co_await std::move(finishing);
    if (watching && items.empty()) {
        Log::info("Include what you copy: nothing was copied while you talked");
    }
    copied.succeed(std::move(items));
}

Task<void> prepareLocalSpeech(LocalWhisper whisper)
{
    co_await whisper.prepare();
}

// The step names and times of one press, for the slow-press line.
class Laps final {
public:
    explicit Laps(Scheduler& scheduler)
        : m_scheduler(scheduler)
        , m_begun(scheduler.now())
        , m_last(m_begun)
    {
    }

    void lap(const char* name)
    {
        const auto now = m_scheduler.now();
        m_laps.push_back(fmt::format("{} {:.2f}", name, std::chrono::duration<double>(now - m_last).count()));
        m_last = now;
    }

    // Logs the press when it held the main thread longer than 0.05 s.
    void finish() const
    {
        const double total = m_scheduler.secondsSince(m_begun);
        if (total > slowPress) {
            Log::info(fmt::format("Slow press: {:.2f}s on the main thread ({})", total, fmt::join(m_laps, ", ")));
        }
    }

    Scheduler::TimePoint begun() const { return m_begun; }

private:
    Scheduler& m_scheduler;
    Scheduler::TimePoint m_begun;
    Scheduler::TimePoint m_last;
    std::vector<std::string> m_laps;
};

} // namespace

bool DictationController::startRecording(const RecordingPlan& plan)
{
    Laps laps(m_scheduler);
    if (speechModelProblem) {
        if (const auto reason = speechModelProblem()) {
            Log::info("Not recording: " + *reason);
            showMessage(*reason, true, errorSeconds);
            laps.finish();
            return false;
        }
    }
    // Only a decided refusal stops the press here. "Not determined" on Linux means the sound
    // server was not reachable at the last attempt: the recorder asks again as the device opens.
    if (m_microphone.permission() == AudioInput::Permission::denied) {
        Log::error("Recording failed to start: microphone access not granted");
        askForMicrophone(m_recorder.ensurePermission()).detach();
        showMessage("Microphone access denied", true, errorSeconds);
        laps.finish();
        return false;
    }
    laps.lap("checks");

    m_micOpen = false;
    m_micName = "opening…";
    const std::uint64_t attempt = ++m_micAttempt;
    const std::weak_ptr<DictationController> weak = weak_from_this();
    const auto begun = laps.begun();
    m_recorder.start(m_config.audio.inputDevice, [weak, attempt, begun](AudioRecorder::StartResult result) {
        if (const auto self = weak.lock()) {
            self->micAnswered(attempt, begun, std::move(result));
        }
    });
    scheduleWork(m_micWatchdog, micPatience, [attempt](DictationController& self) { self.micWatchdog(attempt); });
    if (!m_recorder.isRecording()) {
        cancelWork(m_micWatchdog);
        laps.finish();
        return false;
    }

    // Accepted: only now does the press change what the controller holds.
    m_ignoreNextRelease = false;
    m_pressedAt = plan.pressedAt;
    m_pressedAtEvent = plan.pressedAtEvent;
    m_lastSingleTap.reset();
    m_kind = plan.kind;
    m_appendTarget = plan.appendTarget;
    m_isEdit = plan.isEdit;
    m_polishArmed = plan.polishArmed;
    if (plan.carrySend) {
        m_queue.carrySendWindow();
    }
    laps.lap("mic asked");
    m_recordingStartedAt = m_scheduler.now();
    m_earlyLanguage.reset();
    setState(State::recording(RecordingMode::hold));
    laps.lap("state");
    showPill(PillModel::Listening{RecordingMode::hold});
    laps.lap("pill");
    startCopyWatch();
    laps.lap("copy watch");
    startLiveWords();
    laps.lap("live words");
    warmConnections();
    laps.lap("warm-up");

    // A tap never loads the speech model or pauses the music.
    scheduleWork(m_modelLoadWork, m_timings.holdThreshold, [](DictationController& self) {
        if (self.m_recorder.isRecording() && self.m_state.isRecording()) {
            self.prepareSpeechModel();
        }
    });
    if (m_config.audio.pauseMedia) {
        scheduleWork(m_mediaPauseWork, m_timings.holdThreshold, [](DictationController& self) {
            if (self.m_recorder.isRecording() && self.m_state.isRecording()) {
                self.pauseMediaIfWanted();
            }
        });
    }
    if (!m_timings.startToneDelay) {
        playSound("Tink");
    } else {
        scheduleWork(m_holdConfirmWork, *m_timings.startToneDelay, [](DictationController& self) {
            if (self.m_recorder.isRecording()) {
                self.playSound("Tink");
            }
        });
    }
    laps.lap("chime");
    scheduleWork(m_tickTimer, tickInterval, [](DictationController& self) { self.tick(); });
    laps.finish();
    return true;
}

void DictationController::micAnswered(std::uint64_t attempt,
    Scheduler::TimePoint started,
    AudioRecorder::StartResult result)
{
    if (attempt != m_micAttempt || !m_recorder.isRecording()) {
        return;
    }
    cancelWork(m_micWatchdog);
    if (!result) {
        const std::shared_ptr<const Error> error = result.error();
        Log::error("Recording failed to start: " + error->description());
        const auto* recorderError = dynamic_cast<const AudioRecorder::RecorderError*>(error.get());
        if (recorderError && recorderError->kind() == AudioRecorder::RecorderError::Kind::permissionDenied) {
            askForMicrophone(m_recorder.ensurePermission()).detach();
        }
        abandonRecording(error->description());
        return;
    }
    m_micOpen = true;
    m_micName = *result;
    Log::info(fmt::format("Mic open: {} ({:.2f}s)", m_micName, m_scheduler.secondsSince(started)));
}

void DictationController::micWatchdog(std::uint64_t attempt)
{
    if (attempt != m_micAttempt || !m_recorder.isRecording() || m_micOpen) {
        return;
    }
    Log::error("Microphone didn't open within 3 s (sound server not responding); gave up");
    abandonRecording("Microphone not responding");
}

void DictationController::abandonRecording(const std::string& message)
{
    static_cast<void>(stopRecorder());
    cancelWork(m_holdConfirmWork);
    cancelWork(m_tapWindowWork);
    if (m_state == State::recording(RecordingMode::hold)) {
        m_ignoreNextRelease = false;
    }
    rest();
    showMessage(message, true, errorSeconds);
}

// The microphone's stream broke while recording (the sound server restarted, the device went
// away): what came before is only part of what was said, so it is never transcribed as if it were
// all. A dictation's part is kept for "Retry Last Recording"; the pill says what happened.
void DictationController::microphoneBroke(const std::string& reason)
{
    if (!m_recorder.isRecording()) {
        return;
    }
    if (m_copyWatcher.isWatching()) {
        collectCopies(m_copyWatcher.finish(), CopiedItems(m_scheduler), false).detach();
    }
    AudioRecorder::Samples samples = stopRecorder();
    m_earlyLanguage.reset();
    const double seconds = static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
    const bool keep = m_kind == RecordingKind::dictation && !m_isEdit && seconds >= m_timings.minRecordingSeconds
        && !AudioRecorder::isSilent(samples);
    Log::error(fmt::format("Microphone stopped mid-recording ({}) after {:.1f}s of audio (mic: {}); {}", reason,
        seconds, m_micName, keep ? "kept for Retry Last Recording" : "nothing kept"));
    if (keep) {
        m_lastRecording = AudioRecorder::trimSilence(std::move(samples), trimPadding);
        m_lastRecordingID = QUuid::createUuid();
    }
    cancelWork(m_holdConfirmWork);
    cancelWork(m_tapWindowWork);
    if (m_state == State::recording(RecordingMode::hold)) {
        m_ignoreNextRelease = false;
    }
    rest();
    showMessage(keep ? "Microphone stopped · retry from menu" : "Microphone stopped", true, errorSeconds);
}

void DictationController::tick()
{
    if (!m_recorder.isRecording()) {
        return;
    }
    scheduleWork(m_tickTimer, tickInterval, [](DictationController& self) { self.tick(); });
    const double elapsed = m_scheduler.secondsSince(m_recordingStartedAt);
    const double limit = m_kind == RecordingKind::note ? m_timings.noteLimitSeconds : m_timings.maxRecordingSeconds;
    m_pill.model().setElapsed(elapsed);
    m_pill.model().setLimit(limit);
    checkLanguageEarly(elapsed);
    if (elapsed >= limit) {
        Log::info(fmt::format("Auto-stop after {:.0f}s", limit));
        if (m_state == State::recording(RecordingMode::hold)) {
            m_ignoreNextRelease = true;
        }
        finishRecording();
    }
}

// Asks once per recording, between 4.5 s and 30 s, which language is spoken; live words that
// started in English switch to German when that is the answer.
void DictationController::checkLanguageEarly(double elapsed)
{
    if (m_earlyLanguage || elapsed < earlyCheckFrom || elapsed >= earlyCheckUntil) {
        return;
    }
    m_earlyLanguage = transcriptionService().earlyLanguageCheck(m_recorder.samples(), m_earlyChecks.token());
    if (!m_earlyLanguage || !m_live.locale() || !m_live.locale()->starts_with("en")) {
        return;
    }
    const std::weak_ptr<DictationController> weak = weak_from_this();
    m_earlyLanguage->onDone([weak, check = *m_earlyLanguage] {
        const auto self = weak.lock();
        const auto& answer = check.value();
        if (!self || !answer || *answer != std::optional<std::string>("de")) {
            return;
        }
        if (!self->m_recorder.isRecording() || !self->m_live.locale()) {
            return;
        }
        self->m_pill.setLive("", "");
        self->m_live.start("de-DE", self->m_recorder.samples());
        const auto feeder = self->m_live.feeder();
        self->m_recorder.setChunkHandler(feeder ? *feeder : AudioRecorder::ChunkHandler{});
    });
}

AudioRecorder::Samples DictationController::stopRecorder()
{
    m_recorder.setChunkHandler({});
    m_live.stop();
    for (WorkSlot* slot : {&m_tickTimer, &m_micWatchdog, &m_mediaPauseWork, &m_modelLoadWork, &m_muteShowWork}) {
        cancelWork(*slot);
    }
    m_pill.model().setIsMuted(false);
    if (m_mediaPauseRequested) {
        m_mediaPauseRequested = false;
        m_media.resume();
    }
    return m_recorder.stop();
}

void DictationController::finishRecording()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    CopiedItems copied(m_scheduler);
    collectCopies(m_copyWatcher.finish(), copied, m_copyWatcher.isWatching()).detach();
    AudioRecorder::Samples samples = stopRecorder();
    playSound("Pop");
    std::optional<LanguageCheck> earlyLanguage = std::exchange(m_earlyLanguage, std::nullopt);
    const double seconds = static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
    const bool tooShort = seconds < m_timings.minRecordingSeconds;

    if (m_isEdit && m_polishArmed && (tooShort || AudioRecorder::isSilent(samples))) {
        Log::info(fmt::format("Hotkey + Control held {:.1f}s with nothing said: polishing the selection", seconds));
        if (m_jobs) {
            m_jobs->processEdit(std::nullopt, std::nullopt);
        }
        return;
    }
    if (tooShort) {
        Log::info(fmt::format(
            "Dropped: too short ({:.2f}s of audio{})", seconds, m_micOpen ? "" : ", mic hadn't opened yet"));
        const State noted = m_state;
        rest();
        if (m_state == State::processing()) {
            showPill(PillModel::Transcribing{});
        } else {
            const bool handsFree = noted == State::recording(RecordingMode::handsFree);
            showMessage(handsFree ? "Too short to transcribe" : "Hold a little longer", false, messageSeconds);
        }
        return;
    }
    const std::string levels = AudioRecorder::levelsSummary(samples);
    if (AudioRecorder::isSilent(samples)) {
        Log::info(fmt::format("Dropped: silent ({:.1f}s, mic: {}; {})", seconds, m_micName, levels));
        rest();
        if (m_state == State::processing()) {
            showPill(PillModel::Transcribing{});
        } else {
            showMessage("No speech heard", false, messageSeconds);
        }
        return;
    }
    Log::info("Levels: " + levels);
    AudioRecorder::Samples trimmed = AudioRecorder::trimSilence(std::move(samples), trimPadding);
    if (!m_jobs) {
        rest();
        return;
    }
    if (m_kind == RecordingKind::note) {
        m_jobs->processNote(std::move(trimmed), m_appendTarget, std::move(earlyLanguage));
    } else if (m_isEdit) {
        m_jobs->processEdit(std::move(trimmed), std::move(earlyLanguage));
    } else {
        m_lastRecording = trimmed;
        m_lastRecordingID = QUuid::createUuid();
        m_jobs->process(std::move(trimmed), std::move(earlyLanguage), std::move(copied));
    }
}

void DictationController::prepareSpeechModel()
{
    const std::string engine = Text::lowercased(m_config.transcription.engine);
    if (engine == "groq" || engine == "openai") {
        return;
    }
    if (m_prepareSpeech) {
        m_prepareSpeech(transcriptionSettings());
        return;
    }
    prepareLocalSpeech(LocalWhisper(transcriptionSettings(), m_speech)).detach();
}

void DictationController::startCopyWatch()
{
    m_pill.model().setCopiedCount(0);
    const std::string& setting = m_config.output.includeCopied;
    if (m_kind == RecordingKind::dictation && !m_isEdit && setting != "off") {
        const Config::Cleanup& cleanup = m_config.cleanup;
        const std::string style
            = cleanup.appAware && m_cleanup.frontAppStyle ? m_cleanup.frontAppStyle(cleanup) : cleanup.style;
        if (CopyWatcher::applies(setting, style)) {
            Log::info("Include what you copy: watching the clipboard while you talk (" + style + " style)");
            const std::weak_ptr<DictationController> weak = weak_from_this();
            m_copyWatcher.isActive = [weak] {
                const auto self = weak.lock();
                return self && self->m_kind == RecordingKind::dictation
                    && (self->m_state.isRecording() || self->m_state == State::awaitingSecondTap());
            };
            m_copyWatcher.onChange = [weak](std::size_t count) {
                if (const auto self = weak.lock()) {
                    self->m_pill.model().setCopiedCount(static_cast<int>(count));
                    self->m_pill.resize();
                }
            };
            m_copyWatcher.start();
            return;
        }
        Log::info("Include what you copy: not in the " + style + " style (setting: " + setting + ")");
    }
    if (m_copyWatcher.isWatching()) {
        // No earlier watch goes on; what it collected is dropped.
        collectCopies(m_copyWatcher.finish(), CopiedItems(m_scheduler), false).detach();
    }
}

void DictationController::startLiveWords()
{
    if (!m_config.ui.liveText || !m_config.ui.showPill || !m_speechAnalyzer.isSupported()) {
        return;
    }
    std::string locale = "en-US";
    if (languageModeFrom(m_config.transcription.languageMode) == LanguageMode::german) {
        locale = "de-DE";
    } else if (Text::lowercased(m_config.cleanup.spelling) == "british") {
        locale = "en-GB";
    }
    m_live.start(locale, {});
    const auto feeder = m_live.feeder();
    m_recorder.setChunkHandler(feeder ? *feeder : AudioRecorder::ChunkHandler{});
}

// Opens the connections of the cleanup provider and the remote transcription service while the
// user speaks.
void DictationController::warmConnections()
{
    std::optional<std::string> cleanupURL;
    if (m_cleanup.warmUpURL) {
        cleanupURL = m_cleanup.warmUpURL(m_config.cleanup, m_env);
    }
    m_warmer.warm({cleanupURL, transcriptionService().warmUpURL()}, m_scheduler.now());
}

} // namespace tamblor
