#pragma once

#include "dictation/DictationJobs.h"
#include "input/AudioRecorder.h"
#include "input/CopyWatcher.h"
#include "input/MediaPauser.h"
#include "recognition/LivePreview.h"
#include "recognition/LocalWhisper.h"
#include "settings/Config.h"
#include "support/Cancellation.h"
#include "support/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tamblor {

class AudioDeviceQuery;
class AudioInput;
class Executor;
class MediaPlayers;
class Pasteboard;
class PillPresenter;
class SpeechAnalyzer;
class TranscriptionService;

// One recording's session with the microphone, from asking for the device to handing back its
// samples: the device's answer with a 3 s watchdog, the level meter, live words, the clipboard
// watch, paused media, muting while Space is held, the 0.25 s tick and the early language check.
// It decides nothing about gestures or jobs: the controller starts and stops it and hears from it
// through the hooks below. Lives on the main thread, inside the controller.
class DictationRecording final {
public:
    struct Services {
        Scheduler& scheduler;
        Executor& pool;
        Executor& mediaQueue;
        AudioInput& microphone;
        AudioDeviceQuery& audioDevices;
        Pasteboard& pasteboard;
        MediaPlayers& mediaPlayers;
        SpeechAnalyzer& speechAnalyzer;
        PillPresenter& pill;
    };

    explicit DictationRecording(Services services);
    ~DictationRecording();
    DictationRecording(const DictationRecording&) = delete;
    DictationRecording& operator=(const DictationRecording&) = delete;

    // The microphone did not open (its error, or "Microphone not responding" after 3 s).
    std::function<void(const std::string& message)> onFailedToStart;
    // Every 0.25 s while recording, with the seconds since markStarted().
    std::function<void(double elapsed)> onTick;

    AudioRecorder& recorder() { return m_recorder; }
    bool isRecording() const { return m_recorder.isRecording(); }
    // "system default" until the first recording, "opening…" while the device opens.
    const std::string& micName() const { return m_micName; }
    bool micOpen() const { return m_micOpen; }

    // ---- Starting ----

    // A decided refusal of the microphone: asks for it again (for next time) and returns true.
    bool microphoneDenied();
    // Asks for the device; false when the recorder could not even begin.
    bool open(const std::string& inputDevice, Scheduler::TimePoint pressed);
    // The press was accepted: the recording's time counts from now.
    void markStarted();
    void startTicking();
    // Live words in the locale the settings imply, when they are on and the machine can; they hear
    // what was recorded before they started first.
    void startLiveWords(const Config& config);

    // ---- While recording ----

    // Watches the clipboard while isActive says so; the pill counts what was copied.
    void watchCopies(std::function<bool()> isActive);
    bool watchingCopies() const { return m_copyWatcher.isWatching(); }
    // Ends a clipboard watch and drops what it collected.
    void dropCopies();
    // Ends the clipboard watch and hands what it collected to `copied`.
    void handOverCopies(CopiedItems copied);
    // Pauses the playing media once per recording; stop() resumes them.
    void pauseMedia();
    // Space held: muted now, shown on the pill 0.25 s later while stillHandsFree says so.
    void mute(std::function<bool()> stillHandsFree);
    void unmute();
    // Whether the early language check is due at this point of the recording.
    bool wantsLanguageCheck(double elapsed) const;
    // Asks which language is spoken; live words that started in English switch to German when
    // that is the answer.
    void checkLanguage(const TranscriptionService& service);
    std::optional<LanguageCheck> takeEarlyLanguage() { return std::exchange(m_earlyLanguage, std::nullopt); }
    void forgetEarlyLanguage() { m_earlyLanguage.reset(); }
    // Escape or quitting: every language check still running is cancelled.
    void cancelLanguageChecks();

    // ---- Ending ----

    // Stops live words, timers, muting and paused media, and returns every sample.
    AudioRecorder::Samples stop();

private:
    template <typename Work>
    void schedule(std::optional<Scheduler::TimerId>& slot, Scheduler::Duration after, Work work);
    void cancel(std::optional<Scheduler::TimerId>& slot);
    void micAnswered(std::uint64_t attempt, Scheduler::TimePoint started, AudioRecorder::StartResult result);
    void micWatchdog(std::uint64_t attempt);
    void tick();

    Scheduler& m_scheduler;
    AudioInput& m_microphone;
    SpeechAnalyzer& m_speechAnalyzer;
    PillPresenter& m_pill;
    CopyWatcher m_copyWatcher;
    AudioRecorder m_recorder;
    MediaPauser m_media;
    LivePreview m_live;
    // Callbacks that may come after this object is gone hold this weakly.
    std::shared_ptr<DictationRecording*> m_self = std::make_shared<DictationRecording*>(this);

    Scheduler::TimePoint m_startedAt;
    std::optional<Scheduler::TimerId> m_tickTimer;
    std::optional<Scheduler::TimerId> m_micWatchdog;
    std::optional<Scheduler::TimerId> m_muteShowWork;
    bool m_micOpen = false;
    std::uint64_t m_micAttempt = 0;
    std::string m_micName = "system default";
    bool m_mediaPauseRequested = false;
    std::optional<LanguageCheck> m_earlyLanguage;
    CancellationSource m_earlyChecks;
};

} // namespace tamblor
