// The controller's side of a recording, from the accepted press to its samples: the refusals, what
// the press changes, the listening pill, which recordings watch the clipboard, connection warming,
// the work that waits for the hold threshold, the start tone, the time limit, and at the end the
// checks that drop a recording or hand it to a job. The microphone session itself is a
// DictationRecording.
#include "dictation/DictationController.h"

#include "dictation/DictationJobs.h"
#include "pill/PillPresenter.h"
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

constexpr double slowPress = 0.05;
constexpr double trimPadding = 0.25;
constexpr double errorSeconds = 3.0;
constexpr double messageSeconds = 1.4;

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
            showMessage(*reason, true, errorSeconds, plan.kind);
            laps.finish();
            return false;
        }
    }
    if (m_recording.microphoneDenied()) {
        showMessage("Microphone access denied", true, errorSeconds, plan.kind);
        laps.finish();
        return false;
    }
    laps.lap("checks");

    if (!m_recording.open(m_config.audio.inputDevice, laps.begun())) {
        laps.finish();
        return false;
    }

    // Accepted: only now does the press change what the controller holds.
    m_kind = plan.kind;
    m_appendTarget = plan.appendTarget;
    m_isEdit = plan.isEdit;
    m_polishArmed = plan.polishArmed;
    if (plan.carrySend) {
        m_queue.carrySendWindow();
    }
    laps.lap("mic asked");
    m_recording.markStarted();
    m_heldKeyboard->lookAtRecordingStart(m_text);
    setState(State::recording(RecordingMode::hold));
    laps.lap("state");
    if (plan.quietUntilHold) {
        // Most such presses type "@" or "€": no pill, speech server, clipboard watch or connection
        // for them. The microphone is open all the same, so nothing said from the press on is lost.
        if (!m_saidAltGrWaits) {
            m_saidAltGrWaits = true;
            Log::info(
                "The hotkey is AltGr in this keyboard layout: everything but the microphone waits until it is held");
        }
        m_waitsForHold = true;
        m_recording.dropCopies();
        scheduleWork(m_holdWork, m_timings.holdThreshold, [](DictationController& self) {
            if (self.m_recording.isRecording() && self.m_state.isRecording()) {
                self.startWhatWaitsForTheHold();
            }
        });
    } else {
        showPill(PillModel::Listening{RecordingMode::hold});
        laps.lap("pill");
        startCopyWatch();
        laps.lap("copy watch");
        m_recording.startLiveWords(m_config);
        laps.lap("live words");
        warmConnections();
        laps.lap("warm-up");
    }

    // A tap never loads the speech model or pauses the music.
    scheduleWork(m_modelLoadWork, m_timings.holdThreshold, [](DictationController& self) {
        if (self.m_recording.isRecording() && self.m_state.isRecording()) {
            self.prepareSpeechModel();
        }
    });
    if (m_config.audio.pauseMedia) {
        scheduleWork(m_mediaPauseWork, m_timings.holdThreshold, [](DictationController& self) {
            if (self.m_recording.isRecording() && self.m_state.isRecording()) {
                self.pauseMediaIfWanted();
            }
        });
    }
    if (plan.quietUntilHold) {
        m_gestures.confirmHoldAfter(m_timings.holdThreshold, m_timings.startToneDelay);
    } else if (!m_timings.startToneDelay) {
        playSound("Tink");
    } else {
        m_gestures.startToneAfter(*m_timings.startToneDelay);
    }
    laps.lap("chime");
    m_recording.startTicking();
    laps.finish();
    return true;
}

void DictationController::abandonRecording(const std::string& message)
{
    static_cast<void>(stopRecorder());
    m_gestures.recordingLost();
    rest();
    showMessage(message, true, errorSeconds, m_kind);
}

// The microphone's stream broke while recording (the sound server restarted, the device went
// away): what came before is only part of what was said, so it is never transcribed as if it were
// all. A dictation's part is kept for "Retry Last Recording"; the pill says what happened.
void DictationController::microphoneBroke(const std::string& reason)
{
    if (!m_recording.isRecording()) {
        return;
    }
    m_recording.dropCopies();
    AudioRecorder::Samples samples = stopRecorder();
    m_recording.forgetEarlyLanguage();
    const double seconds = static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
    const bool keep = m_kind == RecordingKind::dictation && !m_isEdit && seconds >= m_timings.minRecordingSeconds
        && !AudioRecorder::isSilent(samples);
    Log::error(fmt::format("Microphone stopped mid-recording ({}) after {:.1f}s of audio (mic: {}); {}", reason,
        seconds, micName(), keep ? "kept for Retry Last Recording" : "nothing kept"));
    if (keep) {
        const QUuid id = QUuid::createUuid();
        m_retry.setLast(AudioRecorder::trimSilence(std::move(samples), trimPadding), id);
        m_retry.waitForRetry(id, *m_retry.last());
    }
    m_gestures.recordingLost();
    rest();
    showMessage(keep ? "Microphone stopped · retry from menu" : "Microphone stopped", true, errorSeconds, m_kind);
}

// Every 0.25 s of a recording: the pill's clock, the early language check and the time limit.
void DictationController::tick(double elapsed)
{
    const double limit = m_kind == RecordingKind::note ? m_timings.noteLimitSeconds : m_timings.maxRecordingSeconds;
    m_pill.model().setElapsed(elapsed);
    m_pill.model().setLimit(limit);
    if (m_recording.wantsLanguageCheck(elapsed)) {
        m_recording.checkLanguage(transcriptionService());
    }
    if (elapsed >= limit) {
        Log::info(fmt::format("Auto-stop after {:.0f}s", limit));
        m_gestures.recordingEndsByItself();
        finishRecording();
    }
}

// An AltGr press has become a recording (held past the threshold, or a double tap): what waited
// for that starts now, live words with everything heard since the press.
void DictationController::startWhatWaitsForTheHold()
{
    if (!std::exchange(m_waitsForHold, false)) {
        return;
    }
    cancelWork(m_holdWork);
    startCopyWatch();
    m_recording.startLiveWords(m_config);
    warmConnections();
}

AudioRecorder::Samples DictationController::stopRecorder()
{
    cancelWork(m_mediaPauseWork);
    cancelWork(m_modelLoadWork);
    cancelWork(m_holdWork);
    m_waitsForHold = false;
    return m_recording.stop();
}

void DictationController::finishRecording()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    CopiedItems copied(m_scheduler);
    m_recording.handOverCopies(copied);
    AudioRecorder::Samples samples = stopRecorder();
    playSound("Pop");
    std::optional<LanguageCheck> earlyLanguage = m_recording.takeEarlyLanguage();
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
        Log::info(fmt::format("Dropped: too short ({:.2f}s of audio{})", seconds,
            m_recording.micOpen() ? "" : ", mic hadn't opened yet"));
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
        Log::info(fmt::format("Dropped: silent ({:.1f}s, mic: {}; {})", seconds, micName(), levels));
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
        m_retry.setLast(trimmed, QUuid::createUuid());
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
            m_recording.watchCopies([weak] {
                const auto self = weak.lock();
                return self && self->m_kind == RecordingKind::dictation
                    && (self->m_state.isRecording() || self->m_state == State::awaitingSecondTap());
            });
            return;
        }
        Log::info("Include what you copy: not in the " + style + " style (setting: " + setting + ")");
    }
    // No earlier watch goes on; what it collected is dropped.
    m_recording.dropCopies();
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
