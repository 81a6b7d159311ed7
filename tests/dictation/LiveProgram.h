#pragma once

#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/RecordingPill.h"

#include "cleanup/CleanupRuntime.h"
#include "cleanup/SpendTracker.h"
#include "fixtures/text-fixture/LiveDesktop.h"
#include "notes/Inbox.h"
#include "platform/linux/HunspellSpellChecker.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "platform/sim/ScriptedOnDeviceModel.h"
#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "platform/sim/SimApplicationIndex.h"
#include "platform/sim/SimAudioDeviceQuery.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimKeyState.h"
#include "platform/sim/SimMediaPlayers.h"
#include "platform/sim/SimSounds.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "standins/LanguageModelStandin.h"
#include "support/QtScheduler.h"
#include "support/SerialQueue.h"
#include "support/WorkerPool.h"

#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace tamblor::test {

// A generated speech model that hears `phrase` whatever it is given (tests/fixtures/make_test_model.py),
// made once in the build folder; empty when it could not be made.
std::filesystem::path modelHearing(const std::string& name, const std::string& phrase);
// A second of a tone: the generated model hears its phrase in anything.
AudioRecorder::Samples toneSecond();

// The program's side of the desktop session: the controller and the jobs on the Qt main loop, with
// the live desktop's accessibility, workspace, keys and the Qt clipboard, simulated audio, and the
// language model as a stand-in on 127.0.0.1.
class LiveProgram {
public:
    explicit LiveProgram(LiveDesktop& live);
    ~LiveProgram();
    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;

    // The local engine hearing the model's phrase; cleanup and edits through OpenRouter.
    void hear(const std::filesystem::path& model, Config config = Config());
    // Runs the Qt main loop until `done` holds; false when the limit passed first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Queues an edit as the key's release does (a polish without samples) and runs until the
    // controller is idle again; false when it never was.
    bool edit(std::optional<AudioRecorder::Samples> samples);

    static std::filesystem::path makeFolder();
    static QGuiApplication& application();

    QGuiApplication& app = application();
    QtScheduler scheduler;
    WorkerPool pool{&scheduler, 3, "live-program"};
    SerialQueue soundQueue{&scheduler, "live.sounds"};
    SerialQueue mediaQueue{&scheduler, "live.media"};
    SimAudioInput microphone;
    SimAudioDeviceQuery audioDevices;
    QtPasteboard pasteboard{scheduler};
    SimMediaPlayers mediaPlayers;
    ScriptedSpeechAnalyzer speechAnalyzer;
    SimKeyState keyState;
    SimSounds sounds;
    std::filesystem::path folder = makeFolder();
    WhisperServer english{scheduler, pool, "english", folder / "english.pid"};
    WhisperServer multilingual{scheduler, pool, "multilingual", folder / "multilingual.pid"};
    std::unique_ptr<SpeechRuntime> speech;
    RecordingPill pill{scheduler};
    LanguageModelStandin llm;
    ScriptedOnDeviceModel onDevice;
    CleanupRuntime cleanup{scheduler, pool, onDevice, llm.hosts()};
    SimApplicationIndex applications;
    HunspellSpellChecker spellChecker;
    MemoryUserDefaults defaultsStore;
    SpendTracker spending{defaultsStore, scheduler, Calendar("UTC", Calendar::Weekday::Monday)};
    std::unique_ptr<Inbox> inbox;
    std::unique_ptr<DictationHistory> history;
    std::unique_ptr<StatsStore> stats;
    Env env;
    std::shared_ptr<DictationController> controller;
    std::shared_ptr<DictationJobRunner> runner;
};

} // namespace tamblor::test
