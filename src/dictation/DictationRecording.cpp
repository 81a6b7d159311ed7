/*
 * Carries one recording from opening the microphone to handing back its samples. open() starts an
 * attempt that micAnswered() or the watchdog settles; markStarted() sets the clock that tick()
 * reports from, and ticking renews itself while the recorder runs. Live words and the early
 * language check work on the same recorder, and the check can restart the words in German. Timers
 * and callbacks reach the object through a weak copy of m_self, so they do nothing once it is
 * gone.
 */
#include "dictation/DictationRecording.h"

#include "pill/PillPresenter.h"
#include "platform/AudioInput.h"
#include "platform/SpeechAnalyzer.h"
#include "recognition/LanguageMode.h"
#include "recognition/TranscriptionService.h"
#include "settings/Log.h"
#include "support/Text.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// The watchdog's log line spells out 3 s, so change both together.
constexpr auto micPatience = 3s;
constexpr auto tickInterval = 250ms;
constexpr auto muteShowDelay = 250ms;
constexpr double earlyCheckFrom = 4.5;
constexpr double earlyCheckUntil = 30;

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
    // Succeeds with an empty list too, so whoever waits on the outcome gets an answer when nothing
    // was copied.
    copied.succeed(std::move(items));
}

} // namespace

DictationRecording::DictationRecording(Services services)
    : m_scheduler(services.scheduler)
    , m_microphone(services.microphone)
    , m_speechAnalyzer(services.speechAnalyzer)
    , m_pill(services.pill)
    , m_copyWatcher(services.scheduler, services.pasteboard)
    , m_recorder(services.scheduler, services.pool, services.microphone, services.audioDevices)
    , m_media(services.mediaQueue, services.mediaPlayers)
    , m_live(services.scheduler, services.pool, services.speechAnalyzer)
    , m_startedAt(services.scheduler.now())
{
    const std::weak_ptr<DictationRecording*> weak = m_self;
    m_recorder.onLevel = [weak](float level) {
        if (const auto self = weak.lock()) {
            (*self)->m_pill.model().push(level);
        }
    };
    m_live.onText = [weak](const std::string& settled, const std::string& guess) {
        if (const auto self = weak.lock()) {
            (*self)->m_pill.setLive(settled, guess);
        }
    };
}

DictationRecording::~DictationRecording()
{
    for (auto* slot : {&m_tickTimer, &m_micWatchdog, &m_muteShowWork}) {
        cancel(*slot);
    }
    m_recorder.setChunkHandler({});
    m_live.stop();
    if (m_recorder.isRecording()) {
        static_cast<void>(m_recorder.stop());
    }
}

// A slot holds at most one pending timer: scheduling again replaces the earlier one. The work is
// handed the live object, so it need not capture `this`.
template <typename Work>
void DictationRecording::schedule(std::optional<Scheduler::TimerId>& slot, Scheduler::Duration after, Work work)
{
    cancel(slot);
    const std::weak_ptr<DictationRecording*> weak = m_self;
    slot = m_scheduler.schedule(after, [weak, work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(**self);
        }
    });
}

// The slot keeps its id afterwards, so a filled slot does not mean a pending timer, and
// cancelTimer may get an id that has already fired.
void DictationRecording::cancel(std::optional<Scheduler::TimerId>& slot)
{
    if (slot) {
        m_scheduler.cancelTimer(*slot);
    }
}

// ---- Starting ----

bool DictationRecording::microphoneDenied()
{
    // Only a decided refusal counts. "Not determined" on Linux means the sound server was not
    // reachable at the last attempt: the recorder asks again as the device opens.
    if (m_microphone.permission() != AudioInput::Permission::denied) {
        return false;
    }
    Log::error("Recording failed to start: microphone access not granted");
    askForMicrophone(m_recorder.ensurePermission()).detach();
    return true;
}

bool DictationRecording::open(const std::string& inputDevice, Scheduler::TimePoint pressed)
{
    // Reset before start(), so that an answer arriving during that call is not overwritten.
    m_micOpen = false;
    m_micName = "opening…";
    // Numbers the attempts so that late answers can be told apart: when attempt 1 answers while
    // attempt 2 is opening, 1 differs from m_micAttempt and the answer is dropped.
    const std::uint64_t attempt = ++m_micAttempt;
    const std::weak_ptr<DictationRecording*> weak = m_self;
    m_recorder.start(inputDevice, [weak, attempt, pressed](AudioRecorder::StartResult result) {
        if (const auto self = weak.lock()) {
            (*self)->micAnswered(attempt, pressed, std::move(result));
        }
    });
    schedule(m_micWatchdog, micPatience, [attempt](DictationRecording& self) { self.micWatchdog(attempt); });
    if (!m_recorder.isRecording()) {
        cancel(m_micWatchdog);
        return false;
    }
    return true;
}

void DictationRecording::micAnswered(std::uint64_t attempt,
    Scheduler::TimePoint started,
    AudioRecorder::StartResult result)
{
    if (attempt != m_micAttempt || !m_recorder.isRecording()) {
        return;
    }
    cancel(m_micWatchdog);
    if (!result) {
        const std::shared_ptr<const Error> error = result.error();
        Log::error("Recording failed to start: " + error->description());
        const auto* recorderError = dynamic_cast<const AudioRecorder::RecorderError*>(error.get());
        // A refusal found only on opening is asked about again, but this attempt still ends as a
        // failure below.
        if (recorderError && recorderError->kind() == AudioRecorder::RecorderError::Kind::permissionDenied) {
            askForMicrophone(m_recorder.ensurePermission()).detach();
        }
        if (onFailedToStart) {
            onFailedToStart(error->description());
        }
        return;
    }
    m_micOpen = true;
    m_micName = *result;
    Log::info(fmt::format("Mic open: {} ({:.2f}s)", m_micName, m_scheduler.secondsSince(started)));
}

void DictationRecording::micWatchdog(std::uint64_t attempt)
{
    // Only an attempt that is current, still recording and unanswered has run out of time.
    if (attempt != m_micAttempt || !m_recorder.isRecording() || m_micOpen) {
        return;
    }
    Log::error("Microphone didn't open within 3 s (sound server not responding); gave up");
    if (onFailedToStart) {
        onFailedToStart("Microphone not responding");
    }
}

void DictationRecording::markStarted()
{
    m_startedAt = m_scheduler.now();
    // Drops the previous recording's check, which would otherwise keep wantsLanguageCheck() false
    // for this one.
    m_earlyLanguage.reset();
}

void DictationRecording::startTicking()
{
    schedule(m_tickTimer, tickInterval, [](DictationRecording& self) { self.tick(); });
}

void DictationRecording::tick()
{
    if (!m_recorder.isRecording()) {
        return;
    }
    // Armed before the hook runs, so that an onTick handler that calls stop() cancels this new
    // timer as well.
    startTicking();
    if (onTick) {
        onTick(m_scheduler.secondsSince(m_startedAt));
    }
}

void DictationRecording::startLiveWords(const Config& config)
{
    if (!config.ui.liveText || !config.ui.showPill || !m_speechAnalyzer.isSupported()) {
        return;
    }
    std::string locale = "en-US";
    // German mode wins over the spelling: with "british" set it still gives de-DE, while other
    // modes give en-GB. Both English locales can later give way to German in checkLanguage().
    if (languageModeFrom(config.transcription.languageMode) == LanguageMode::german) {
        locale = "de-DE";
    } else if (Text::lowercased(config.cleanup.spelling) == "british") {
        locale = "en-GB";
    }
    m_live.start(locale, {});
    const auto feeder = m_live.feeder();
    // Started after the press (AltGr waits for the hold), live words hear what came before first.
    m_recorder.handOverChunks(feeder ? *feeder : AudioRecorder::ChunkHandler{});
}

// ---- While recording ----

void DictationRecording::watchCopies(std::function<bool()> isActive)
{
    m_copyWatcher.isActive = std::move(isActive);
    const std::weak_ptr<DictationRecording*> weak = m_self;
    m_copyWatcher.onChange = [weak](std::size_t count) {
        if (const auto self = weak.lock()) {
            (*self)->m_pill.model().setCopiedCount(static_cast<int>(count));
            (*self)->m_pill.resize();
        }
    };
    m_copyWatcher.start();
}

void DictationRecording::dropCopies()
{
    if (m_copyWatcher.isWatching()) {
        // Nothing else holds the outcome made here, so nobody receives the items; false keeps the
        // "nothing was copied" line out of the log.
        collectCopies(m_copyWatcher.finish(), CopiedItems(m_scheduler), false).detach();
    }
}

void DictationRecording::handOverCopies(CopiedItems copied)
{
    collectCopies(m_copyWatcher.finish(), std::move(copied), m_copyWatcher.isWatching()).detach();
}

void DictationRecording::pauseMedia()
{
    // Repeated calls pause once; stop() clears the flag and resumes only when it was set.
    if (!m_mediaPauseRequested) {
        m_mediaPauseRequested = true;
        m_media.pause();
    }
}

void DictationRecording::mute(std::function<bool()> stillHandsFree)
{
    cancel(m_muteShowWork);
    // The recorder is muted at once but the pill waits: a Space let go after 100 ms never shows
    // there, because unmute() cancels the delayed work.
    m_recorder.setMuted(true);
    schedule(m_muteShowWork, muteShowDelay, [stillHandsFree = std::move(stillHandsFree)](DictationRecording& self) {
        if (stillHandsFree()) {
            self.m_pill.model().setIsMuted(true);
            self.m_pill.resize();
            Log::info("Muted (Space held)");
        }
    });
}

void DictationRecording::unmute()
{
    cancel(m_muteShowWork);
    m_recorder.setMuted(false);
    if (m_pill.model().isMuted()) {
        m_pill.model().setIsMuted(false);
        m_pill.resize();
        Log::info("Unmuted");
    }
}

// Once per recording, between 4.5 s and 30 s.
bool DictationRecording::wantsLanguageCheck(double elapsed) const
{
    // With ticks about 0.25 s apart, the first one at or after 4.5 s finds the check due; at
    // exactly 30 s it is too late. A stored check turns this off until it is taken or reset.
    return !m_earlyLanguage && elapsed >= earlyCheckFrom && elapsed < earlyCheckUntil;
}

void DictationRecording::checkLanguage(const TranscriptionService& service)
{
    // When the service gives no check, the member stays empty and a later call may try again.
    m_earlyLanguage = service.earlyLanguageCheck(m_recorder.samples(), m_earlyChecks.token());
    if (!m_earlyLanguage || !m_live.locale() || !m_live.locale()->starts_with("en")) {
        return;
    }
    const std::weak_ptr<DictationRecording*> weak = m_self;
    m_earlyLanguage->onDone([weak](const LanguageCheck& check) {
        const auto self = weak.lock();
        // The answer is an optional inside another: no answer, an answer without a language and
        // any language but "de" all leave the live words as they are.
        const auto& answer = check.value();
        if (!self || !answer || *answer != std::optional<std::string>("de")) {
            return;
        }
        DictationRecording& recording = **self;
        // The answer may come after the recording or its live words ended, when there is nothing
        // to switch.
        if (!recording.m_recorder.isRecording() || !recording.m_live.locale()) {
            return;
        }
        // The English words shown so far are wiped before the German preview starts and takes over
        // the recorder's chunks.
        recording.m_pill.setLive("", "");
        recording.m_live.start("de-DE", {});
        const auto feeder = recording.m_live.feeder();
        recording.m_recorder.handOverChunks(feeder ? *feeder : AudioRecorder::ChunkHandler{});
    });
}

void DictationRecording::cancelLanguageChecks()
{
    m_earlyChecks.cancel();
    // A cancelled source stays cancelled, so later checks need tokens from a fresh one.
    m_earlyChecks = CancellationSource();
}

// ---- Ending ----

AudioRecorder::Samples DictationRecording::stop()
{
    // The handler is removed before live words stop, so that no further chunk goes to a preview
    // that has ended.
    m_recorder.setChunkHandler({});
    m_live.stop();
    for (auto* slot : {&m_tickTimer, &m_micWatchdog, &m_muteShowWork}) {
        cancel(*slot);
    }
    m_pill.model().setIsMuted(false);
    if (m_mediaPauseRequested) {
        m_mediaPauseRequested = false;
        m_media.resume();
    }
    return m_recorder.stop();
}

} // namespace tamblor
