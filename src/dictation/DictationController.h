#pragma once

#include "dictation/CleanupPort.h"
#include "dictation/ConnectionWarmer.h"
#include "dictation/DictationJobQueue.h"
#include "dictation/DictationRecording.h"
#include "dictation/DictationState.h"
#include "dictation/DictationTimings.h"
#include "dictation/GestureDecisions.h"
#include "dictation/GestureHost.h"
#include "dictation/GestureKeys.h"
#include "dictation/HeldKeyboard.h"
#include "dictation/HotkeyHold.h"
#include "dictation/MessageHold.h"
#include "dictation/RecordingKind.h"
#include "dictation/RecordingPlan.h"
#include "dictation/RetryRecordings.h"
#include "dictation/StoreProblems.h"
#include "input/AudioRecorder.h"
#include "input/Hotkey.h"
#include "input/KeyboardMonitorDelegate.h"
#include "pill/PillModel.h"
#include "recognition/LocalWhisper.h"
#include "settings/Config.h"
#include "settings/DictationHistoryItem.h"
#include "settings/Env.h"
#include "support/JobHandle.h"
#include "support/Scheduler.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"
#include "text/FixLearner.h"
#include "text/PersonalDictionary.h"
#include "text/TextDesktop.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class AudioDeviceQuery;
class AudioInput;
class DictationJobs;
class KeyState;
class MediaPlayers;
class Pasteboard;
class PillPresenter;
class Sounds;
class SpeechAnalyzer;
class SpellChecker;
class TranscriptionService;
struct SpeechRuntime;

// The one coordinator between the keyboard and everything that happens to a recording: joins the
// key gestures, the recording from the press to its samples, and the queue of the jobs the
// recordings become (one after another in recording order, with the enter-to-send window that
// presses Return for the user after a dictation's paste), and holds the state they share. Lives on
// the main thread; made once by the shell (always through create(): the keyboard monitor, timers
// and jobs hold it weakly).
//
// Its three parts: GestureDecisions (what the keys mean, with their timing in DictationGestures),
// which asks the controller for what follows through GestureHost; DictationRecording (the
// microphone session of one recording); and DictationJobQueue (the live jobs and the
// enter-to-send window). Its own side of each is spread over a few files:
// DictationController.cpp (settings, state, pill, sounds), DictationControllerGestures.cpp,
// DictationControllerRecording.cpp, DictationQueue.cpp and DictationCommands.cpp.
class DictationController final : public KeyboardMonitorDelegate,
                                  private GestureHost,
                                  public std::enable_shared_from_this<DictationController> {
public:
    using RecordingKind = tamblor::RecordingKind;

    using State = DictationState;

    // What the controller works with. Everything given must outlive it.
    struct Services {
        Scheduler& scheduler;
        // The shared worker pool: opening the microphone, warm-up requests, live words.
        Executor& pool;
        // A serial queue of its own for starting sounds ("corvela.sounds"), and one for the
        // media players ("local.corvela.media").
        Executor& soundQueue;
        Executor& mediaQueue;
        AudioInput& microphone;
        AudioDeviceQuery& audioDevices;
        Pasteboard& pasteboard;
        MediaPlayers& mediaPlayers;
        SpeechAnalyzer& speechAnalyzer;
        KeyState& keyState;
        Sounds& sounds;
        SpeechRuntime& speech;
        PillPresenter& pill;
        TextDesktop text;
        CleanupPort cleanup;
        // Starts the kept-loaded speech servers for these settings; unset, the local engine's
        // own preparation runs.
        std::function<void(const Config::Transcription&)> prepareSpeech;
    };

    struct Insertion {
        std::string text;
        std::int32_t pid = 0;
    };

    static std::shared_ptr<DictationController> create(Services services, Config config, Env env);
    ~DictationController() override;
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // The jobs finished recordings go to (the shell installs them once).
    void setJobs(std::shared_ptr<DictationJobs> jobs);
    DictationJobs* jobs() const { return m_jobs.get(); }

    // ---- Settings ----

    // At start and after every settings load.
    void applySettings(Config config,
        Env env,
        PersonalDictionary dictionary,
        const Hotkey& hotkey,
        std::optional<Hotkey> noteHotkey);
    // Whether Control may turn a dictation into an edit (GestureKeys::controlIsFree).
    static bool controlIsFree(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey)
    {
        return GestureKeys::controlIsFree(hotkey, noteHotkey);
    }

    const Config& config() const override { return m_config; }
    const Env& env() const { return m_env; }
    const PersonalDictionary& dictionary() const { return m_dictionary; }
    const DictationTimings& timings() const override { return m_timings; }
    // config.transcription with the dictionary's words added to its vocabulary.
    Config::Transcription transcriptionSettings() const;
    // The transcription service for those settings.
    TranscriptionService transcriptionService() const;

    // ---- Shared state ----

    const State& state() const override { return m_state; }
    // Stores the state and calls onStateChange when it changed.
    void setState(State state) override;
    std::function<void(const State&)> onStateChange;
    // A job started or stopped waiting for another window to let go of the keyboard (the state
    // stays processing; the pill and the status say that it waits).
    std::function<void()> onKeyboardWaitChange;

    bool enabled() const override { return m_enabled; }
    // Stores the on/off switch and tells onEnabledChange.
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
        if (!enabled)
            m_hotkeyHold->letGo(); // off, the keys start no recording: one held now is the user's
        if (onEnabledChange)
            onEnabledChange(enabled);
    }
    // Set while the panel captures a new hotkey.
    bool suspended() const override { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }

    RecordingKind kind() const override { return m_kind; }
    void setKind(RecordingKind kind) { m_kind = kind; }
    const std::optional<QUuid>& appendTarget() const { return m_appendTarget; }
    void setAppendTarget(std::optional<QUuid> target) { m_appendTarget = std::move(target); }
    bool isEdit() const override { return m_isEdit; }
    void setIsEdit(bool isEdit) override { m_isEdit = isEdit; }
    // An edit begun with Control held: a tap, or nothing said, polishes the selection.
    bool polishArmed() const override { return m_polishArmed; }
    const std::string& micName() const { return m_recording.micName(); }

    // The last text inserted or saved, for pasting again. Setting it also puts it in front of the
    // recent dictations, with lastOriginal as its heard text: set lastOriginal first.
    const std::optional<std::string>& lastTranscript() const { return m_lastTranscript; }
    void setLastTranscript(std::optional<std::string> text);
    // The heard text belonging to lastTranscript, when it differs meaningfully from it.
    const std::optional<std::string>& lastOriginal() const { return m_lastOriginal; }
    void setLastOriginal(std::optional<std::string> heard) { m_lastOriginal = std::move(heard); }
    // The recent dictations of this run, newest first (the panel's earlier dictations).
    const std::vector<DictationHistoryItem>& history() const { return m_history; }
    // The text last pasted and the application it went into.
    const std::optional<Insertion>& lastInsertion() const { return m_lastInsertion; }
    void setLastInsertion(std::optional<Insertion> insertion) { m_lastInsertion = std::move(insertion); }
    // The trimmed samples of the last ordinary dictation, for retrying it, and their identity.
    const std::optional<AudioRecorder::Samples>& lastRecording() const { return m_retry.last(); }
    const QUuid& lastRecordingID() const { return m_retry.lastID(); }
    // A dictation whose transcription failed makes its recording the one to retry again, even
    // when a later recording replaced it meanwhile.
    void setLastRecording(AudioRecorder::Samples samples, const QUuid& id) { m_retry.setLast(std::move(samples), id); }
    // The last recording and the recordings of the dictations not yet finished, kept until they are.
    RetryRecordings& retryRecordings() { return m_retry; }
    const RetryRecordings& retryRecordings() const { return m_retry; }

    // The note open in the panel or the Notes window, asked when the note key goes down.
    std::function<std::optional<QUuid>()> openNoteProvider;
    // Why recording cannot start (a missing speech model), asked before every start.
    std::function<std::optional<std::string>()> speechModelProblem;
    // Switches the keyboard monitor's Return capture on or off.
    std::function<void(bool)> enterCapture;
    // Told the on/off switch whenever it is set (the keyboard monitor covers its keys only while on).
    std::function<void(bool)> onEnabledChange;
    // A correction the user made to a dictation by hand, learned for the word list.
    std::function<void(const FixLearner::Fix&)> onFixLearned;
    // Asked when a dictation starts that uses a key the keyring couldn't give (or hasn't given
    // yet): the read of the keys under way, or a new one when the keyring may answer otherwise
    // now; none when it wouldn't. The keys read are in force (the controller's among them) before
    // the outcome is settled, and the job waits for them.
    std::function<std::optional<SharedOutcome<Env>>()> readKeysAgain;

    PillPresenter& pill() const { return m_pill; }
    Scheduler& scheduler() const { return m_scheduler; }
    KeyState& keyState() const { return m_keyState; }
    const TextDesktop& textDesktop() const { return m_text; }
    AudioRecorder& recorder() { return m_recording.recorder(); }

    // ---- Key gestures (KeyboardMonitorDelegate): handed to GestureDecisions ----

    void hotkeyPressed() override;
    void hotkeyReleased() override;
    void noteKeyPressed() override;
    void noteKeyReleased() override;
    void escapePressed() override;
    void escapeTakenElsewhere() override;
    void otherKeyPressed(std::int64_t keyCode) override;
    void controlPressed() override;
    void spaceMuteChanged(bool held) override;
    void enterPressed() override;

    // ---- Pill and sounds ----

    // Shows a phase with the recording's note and edit marks (nothing when the pill is off).
    void showPill(const PillModel::Phase& phase) override;
    // Problems with the program's own files ("History couldn't be saved"), told once the pill is at
    // rest.
    StoreProblems& storeProblems() { return m_storeProblems; }
    // Plays "Tink" or "Pop" on the sound queue at the settings' volume; the caller never waits.
    void playSound(const std::string& name) override;

    // ---- Recording (also for the shell's stop-note action) ----

    // Ends the recording and hands its samples to a job, or drops them.
    void finishRecording() override;

    // ---- Job queue and send window ----

    // The jobs begun from recordings, in recording order, with the enter-to-send window.
    DictationJobQueue& queue() { return m_queue; }
    const DictationJobQueue& queue() const override { return m_queue; }
    // After a recording that produced no job: processing while jobs are live, else idle.
    void rest();
    // Opens the enter-to-send window for a dictation job (when the setting is on).
    void openSendWindow(const QUuid& id);
    // After a dictation's text was put in (or an empty text with a send phrase): presses Return
    // 0.12 s later when a send is owed and the text was pasted, or when a send phrase was heard
    // and the text was not left on the clipboard. True when Return was pressed.
    Task<bool> sendAfterInsertion(QUuid id, std::string finalText, bool inserted, bool sendPhrase);
    // Every job ends here: takes it out of the queue and, for the last live job, returns to idle
    // and shows its message (with an icon: a notice; with icon and before/after: the card).
    void finishJob(const QUuid& id,
        std::optional<std::string> message = std::nullopt,
        bool isError = false,
        std::optional<std::string> icon = std::nullopt,
        std::optional<std::pair<std::string, std::string>> compare = std::nullopt);

    // Another window holding the keyboard: what it was at the latest recording's start, and the
    // jobs waiting for it (DeliveryGate).
    HeldKeyboard& heldKeyboard() { return *m_heldKeyboard; }
    const HeldKeyboard& heldKeyboard() const { return *m_heldKeyboard; }
    std::weak_ptr<HeldKeyboard> heldKeyboardHandle() const { return m_heldKeyboard; }

    // The program's own key held down for a recording, which the texts delivered meanwhile wait
    // for (DeliveryGate, through HotkeyHold::untilReleased).
    std::weak_ptr<HotkeyHold> hotkeyHoldHandle() const { return m_hotkeyHold; }

    // ---- Shell commands ----

    // Stops any recording, cancels every job and ends idle; "Cancelled" on the pill for 0.9 s
    // when asked and something was going on.
    void cancelEverything(bool showMessage) override;
    // Inserts the last transcript again once the user has let go of the modifier keys.
    void pasteLastAgain();
    // A hands-free note from the panel or the Notes window, added to `appendTo` when given.
    void startNoteSession(std::optional<QUuid> appendTo);
    // The locales live words may use.
    std::vector<std::string> liveLocales() const;

    // ---- Words (DictationWords.cpp) ----

    // Whether a word is a correctly spelled word of the language ("en", "de"), in either its
    // lower-case or its capitalised form. With strictAbbreviations an all-capitals word counts only
    // as the word it spells ("THE" is real, "NASA" is not).
    static bool
    isRealWord(const SpellChecker& checker, std::string_view word, std::string_view language, bool strictAbbreviations);

    // A spoken style word at the start of a new note ("To do, buy milk"): the rest of the text,
    // capitalised, and the key of the note's first output.
    struct NoteStyle {
        std::string text;
        std::optional<std::string> action;
        bool operator==(const NoteStyle&) const = default;
    };
    static NoteStyle spokenNoteStyle(std::string_view text);

private:
    using WorkSlot = std::optional<Scheduler::TimerId>;

    DictationController(Services services, Config config, Env env);
    void install();

    // Timers (DictationController.cpp).
    void scheduleWork(WorkSlot& slot, Scheduler::Duration after, std::function<void(DictationController&)> work);
    void cancelWork(WorkSlot& slot);
    // With `key` and that key still held, the message stays until it is let go, then `seconds`.
    void
    showMessage(const std::string& text, bool isError, double seconds, std::optional<RecordingKind> key = std::nullopt);
    // A job started or stopped waiting for the keyboard: the pill and the status say so.
    void keyboardWaitChanged();

    // A press of the key that starts this kind of recording (DictationControllerGestures.cpp).
    void holdHotkey(RecordingKind kind);

    // What the gestures ask (GestureHost; DictationControllerGestures.cpp).
    bool recorderRunning() const override { return m_recording.isRecording(); }
    std::optional<QUuid> openNote() const override;
    bool jobWaitsForKeyboard() const override;
    void setPolishArmed(bool armed) override { m_polishArmed = armed; }
    void goHandsFree(bool resumeCopyWatch) override;
    void discardRecording() override;
    void polishSelection() override;
    void checkForFixes() override;
    void setMuted(bool muted) override;
    bool setSendArmed(bool armed) override;

    // Recording (DictationControllerRecording.cpp).
    bool startRecording(const RecordingPlan& plan) override;
    void pauseMediaIfWanted();
    void abandonRecording(const std::string& message);
    void microphoneBroke(const std::string& reason);
    void tick(double elapsed);
    AudioRecorder::Samples stopRecorder();
    void prepareSpeechModel();
    void startCopyWatch();
    void warmConnections();
    void startWhatWaitsForTheHold();

    Scheduler& m_scheduler;
    KeyState& m_keyState;
    Sounds& m_sounds;
    SpeechRuntime& m_speech;
    PillPresenter& m_pill;
    TextDesktop m_text;
    CleanupPort m_cleanup;
    std::function<void(const Config::Transcription&)> m_prepareSpeech;
    std::shared_ptr<DictationJobs> m_jobs;

    Executor& m_soundQueue;
    // The sound problems logged so far; used only on the sound queue.
    std::shared_ptr<std::set<std::string>> m_soundProblems = std::make_shared<std::set<std::string>>();
    DictationJobQueue m_queue;
    DictationRecording m_recording;
    ConnectionWarmer m_warmer;

    State m_state = State::idle();
    bool m_enabled = true;
    bool m_suspended = false;
    std::optional<std::string> m_lastTranscript;
    std::optional<std::string> m_lastOriginal;
    std::vector<DictationHistoryItem> m_history;
    std::optional<Insertion> m_lastInsertion;
    RetryRecordings m_retry;
    RecordingKind m_kind = RecordingKind::dictation;
    std::optional<QUuid> m_appendTarget;
    bool m_isEdit = false;
    bool m_polishArmed = false;
    Config m_config;
    Env m_env;
    DictationTimings m_timings;
    PersonalDictionary m_dictionary;
    GestureDecisions m_gestures;
    MessageHold m_messageHold;
    WorkSlot m_mediaPauseWork;
    WorkSlot m_modelLoadWork;
    // An AltGr press: the clipboard watch, live words and the warm-up wait for the hold.
    WorkSlot m_holdWork;
    bool m_waitsForHold = false;
    // The AltGr wait is said once per run, not at every "@" typed.
    bool m_saidAltGrWaits = false;
    std::shared_ptr<HeldKeyboard> m_heldKeyboard;
    std::shared_ptr<HotkeyHold> m_hotkeyHold;
    // Brings the transcribing pill back after the message of a job that ended while earlier
    // ones still run.
    WorkSlot m_afterMessageWork;
    StoreProblems m_storeProblems;
};

} // namespace tamblor
