// Edit by voice and a draft's follow-up against the Qt text fixture on the test session's X
// server: the selection read and selected again over AT-SPI, the answer pasted with XTest through
// the Qt clipboard, the instruction heard by the real whisper-cli with a generated model, and the
// language model as a stand-in on 127.0.0.1.
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/EditByVoice.h"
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
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "standins/LanguageModelStandin.h"
#include "support/QtScheduler.h"
#include "support/SerialQueue.h"
#include "support/WorkerPool.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <iostream>
#include <unistd.h>

namespace tamblor::test {
namespace {

// A generated speech model that hears `phrase` whatever it is given (tests/fixtures/make_test_model.py).
std::filesystem::path modelHearing(const std::string& name, const std::string& phrase)
{
    const auto folder = std::filesystem::path(TAMBLOR_BINARY_DIR) / "test-models";
    const auto model = folder / ("ggml-test-" + name + ".bin");
    if (!std::filesystem::exists(model)) {
        std::filesystem::create_directories(folder);
        const auto written = folder / (model.filename().string() + ".edit." + std::to_string(::getpid()));
        const std::string command = std::string("python3 ") + TAMBLOR_SOURCE_DIR + "/tests/fixtures/make_test_model.py "
            + written.string() + " --phrase '" + phrase + "' --lang en";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::filesystem::rename(written, model);
    }
    return model;
}

// A second of a tone: the generated model hears its phrase in anything.
AudioRecorder::Samples instruction()
{
    AudioRecorder::Samples samples(AudioRecorder::sampleRate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return samples;
}

// The program's side: the controller and the jobs on the Qt main loop, with the live desktop's
// accessibility, workspace, keys and the Qt clipboard, and simulated audio.
class ProgramSide {
public:
    explicit ProgramSide(LiveDesktop& live)
    {
        SpeechPlaces places;
        places.modelsDir = folder / "models";
        places.tempDir = folder;
        places.installPrefix = folder / "prefix";
        speech = std::make_unique<SpeechRuntime>(SpeechRuntime{scheduler, pool, english, multilingual, places, {}});
        onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
        applications.add(DesktopEntry{"text-fixture", "Text Fixture", "", "Text Fixture", "", {}});
        Inbox::Setup setup;
        setup.file = folder / "inbox.json";
        inbox = std::make_unique<Inbox>(scheduler, setup);
        history = std::make_unique<DictationHistory>(folder / "history.json");
        stats = std::make_unique<StatsStore>(folder / "stats.json");
        env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";

        DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
            pasteboard, mediaPlayers, speechAnalyzer, keyState, sounds, *speech, pill, {}, {}, {}};
        services.text.accessibility = &live.accessibility;
        services.text.workspace = &live.workspace;
        services.text.keys = &live.keys;
        services.text.pasteboard = &pasteboard;
        services.text.scheduler = &scheduler;
        services.text.background = &pool;
        controller = DictationController::create(std::move(services), Config(), env);
        runner = DictationJobRunner::create(controller,
            DictationJobRunner::Services{cleanup, applications, spellChecker, *inbox, *history, *stats, spending,
                Calendar("UTC", Calendar::Weekday::Monday)});
    }

    ~ProgramSide()
    {
        controller->cancelEverything(false);
        runUntil([] { return false; }, std::chrono::milliseconds(100));
        runner.reset();
        controller.reset();
        pool.shutdown();
        soundQueue.shutdown();
        mediaQueue.shutdown();
        llm.stop();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // The local engine hearing the model's phrase; cleanup and edits through OpenRouter.
    void hear(const std::filesystem::path& model)
    {
        Config config;
        config.transcription.engine = "local";
        config.transcription.languageMode = "english";
        config.transcription.whisperBinary = std::string(TAMBLOR_RUNTIME_DIR) + "/whisper-cli";
        config.transcription.localModel = model.string();
        config.transcription.keepLoadedMinutes = 0;
        config.cleanup.provider = "openrouter";
        controller->applySettings(
            config, env, PersonalDictionary{}, *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
    }

    // Runs the Qt main loop until `done` holds (or the limit passes).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // A spoken edit: queued as the key's release queues it, run until the controller is idle.
    void speakEdit()
    {
        runner->processEdit(instruction(), std::nullopt);
        ASSERT_TRUE(runUntil([this] { return controller->state() == DictationController::State::idle(); }))
            << pill.current();
    }

    static std::filesystem::path makeFolder()
    {
        testing::TestHome::get();
        char pattern[] = "/tmp/tamblor-edit-desktop.XXXXXX";
        return ::mkdtemp(pattern);
    }

    static QGuiApplication& application()
    {
        static int argc = 1;
        static char name[] = "dictation_edit_desktop_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        return *app;
    }

    QGuiApplication& app = application();
    QtScheduler scheduler;
    WorkerPool pool{&scheduler, 3, "edit-desktop"};
    SerialQueue soundQueue{&scheduler, "edit.sounds"};
    SerialQueue mediaQueue{&scheduler, "edit.media"};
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

class EditDesktopTest : public LiveDesktopTest {
protected:
    void SetUp() override
    {
        LiveDesktopTest::SetUp();
        if (!live) {
            return;
        }
        program = std::make_unique<ProgramSide>(*live);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << log.all();
        }
        program.reset();
    }

    // The field's text as the fixture reports it. Asked from another thread while the program's
    // main loop runs: a paste makes the fixture ask the program for the clipboard first.
    std::string textOf(const std::string& field)
    {
        auto answer = std::async(std::launch::async, [this, field] { return LiveDesktop::text(*fixture, field); });
        program->runUntil([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    void expectText(const std::string& field, const std::string& expected)
    {
        const std::string quoted = FixtureProcess::quoted(expected);
        FixtureProcess::waitFor([&] { return textOf(field) == quoted; });
        EXPECT_EQ(textOf(field), quoted);
    }

    testing::LogLines log;

    std::unique_ptr<ProgramSide> program;
};

TEST_F(EditDesktopTest, ReplacesExactlyTheSelectedPartOfALineEdit)
{
    program->hear(modelHearing("formal", "Make it formal."));
    program->llm.answer("the whole team");
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Grüße, teh team \U0001F600 see you")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 7 8"), "ok"); // "teh team", in UTF-16 units

    program->speakEdit();
    expectText("line", "Grüße, the whole team \U0001F600 see you");
    ASSERT_EQ(program->llm.requestCount(), 1u);
    const nlohmann::json body = program->llm.body(0);
    EXPECT_EQ(body.at("messages").back().at("content"),
        "<selection>\nteh team\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    EXPECT_EQ(program->pill.current(), "compare: Edited · +75% [pencil]");
}

// A draft written into the multi-line edit is found there; after the user typed above it, a
// spoken edit with nothing selected selects it again over AT-SPI and rewrites it.
TEST_F(EditDesktopTest, AFollowUpSelectsTheDraftAgainInAMultiLineEdit)
{
    const std::string draft = "Dear team,\nthank you for all your help this week.\n[Name]";
    const std::string formal = "Dear colleagues,\nmany thanks for your support this week.\n[Name]";
    program->hear(modelHearing("draft", "Write a thank you note to the team."));
    program->llm.answer(draft);
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Hi all,\n")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 8 0"), "ok");

    program->speakEdit();
    expectText("multi", "Hi all,\n" + draft);
    EXPECT_EQ(program->pill.current(), "compare: Written · 1 gap to fill [square.and.pencil]");
    ASSERT_TRUE(program->runUntil([this] { return program->runner->edits().lastDraft().has_value(); }));

    // The user writes above the draft; the caret ends up at the end, nothing selected.
    const std::string typed = "Hello!\nHi all,\n" + draft;
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted(typed)), "ok");
    ASSERT_EQ(fixture->command("select multi " + std::to_string(Text::utf16Length(typed)) + " 0"), "ok");
    program->hear(modelHearing("formal", "Make it formal."));
    program->llm.answer(formal);
    program->speakEdit();
    expectText("multi", "Hello!\nHi all,\n" + formal);
    ASSERT_EQ(program->llm.requestCount(), 2u);
    EXPECT_EQ(program->llm.body(1).at("messages").back().at("content"),
        "<selection>\n" + draft + "\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    EXPECT_EQ(program->pill.current().rfind("compare: Draft changed · ", 0), 0u) << program->pill.current();
}

} // namespace
} // namespace tamblor::test
