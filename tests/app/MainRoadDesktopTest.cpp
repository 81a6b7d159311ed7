// The main road of the built program in the desktop session: Right Alt held on the X server's
// keyboard while espeak-ng speaks into the virtual microphone, and the text lands in the Qt
// fixture's focused field. Then what happens to the road while the program runs: settings edits,
// a broken config.json, quitting in the middle of a transcription.
#include "app/FixtureDictationTest.h"
#include "standins/LanguageModelStandin.h"
#include "standins/SpeechRecognizerStandin.h"
#include "support/Files.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
constexpr int leftAlt = 64;

class MainRoadTest : public FixtureDictationTest {
protected:
    // config.json with these settings over the defaults; sounds off, since the speaker feeds the
    // microphone.
    void writeConfig(nlohmann::json settings) const
    {
        settings["ui"]["sounds"] = false;
        Files::writeAtomically(configFile(), settings.dump(2));
    }

    // Starts the program and waits for its icon in the tray and for its keyboard monitor: the icon
    // can be up a moment before the keys are listened to.
    std::unique_ptr<Program> startProgram(std::vector<std::string> environment = {})
    {
        auto program = std::make_unique<Program>(root, "tamblor", std::move(environment));
        EXPECT_TRUE(eventually([&] { return trayIconOwners().contains(program->pid()); }, 20s)) << program->output();
        EXPECT_TRUE(eventually([&] { return logged("Keyboard monitor started") >= 1; }, 20s)) << log();
        return program;
    }

    // Keys held on the X server's keyboard while phrases are spoken into the virtual microphone.
    void speakWhileHolding(int keycode, const std::string& phrase) { voice->speakWhileHolding(keycode, phrase); }
    bool dictate(int keycode, const std::string& phrase, const std::function<void()>& meanwhile = {})
    {
        return voice->dictate(keycode, phrase, meanwhile);
    }

    // Saves config.json as editors do: a new file renamed over the old one.
    void saveLikeAnEditor(const std::string& text) const
    {
        const auto temporary = root / "config" / ".config.json.swp";
        Files::writeAtomically(temporary, text);
        std::filesystem::rename(temporary, configFile());
    }

    void clearField() const { ASSERT_EQ(fixture->command("set line \"\""), "ok"); }
};

const std::string phrase = "Hello from the main road";
const std::string heard = "Hello from the main road. ";

struct RoadCase {
    const char* name;
    nlohmann::json settings;
    bool cleanup; // through the stand-in provider
    std::string expected;
};

void PrintTo(const RoadCase& row, std::ostream* out)
{
    *out << row.name;
}

class MainRoad : public MainRoadTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(MainRoad, TheSpokenTextLandsInTheFocusedField)
{
    const RoadCase& row = GetParam();
    installModel(testModel("main-road", "Hello from the main road."));
    test::LanguageModelStandin provider;
    provider.answer("Hello from the cleaned road.");
    nlohmann::json settings = row.settings;
    if (row.cleanup)
        settings["cleanup"] = {{"provider", "ollama"}, {"ollamaURL", provider.baseUrl()}, {"model", "tidy"}};
    writeConfig(settings);
    const auto tamblor = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    ASSERT_TRUE(dictate(rightAlt, phrase)) << log();
    EXPECT_EQ(fieldOnce(row.expected), test::FixtureProcess::quoted(row.expected)) << log();
    EXPECT_EQ(provider.requestCount(), row.cleanup ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows,
    MainRoad,
    ::testing::Values(RoadCase{"keptLoadedServer", {{"transcription", {{"keepLoadedMinutes", 10}}}}, false, heard},
        RoadCase{"oneShotWhisperCli", {{"transcription", {{"keepLoadedMinutes", 0}}}}, false, heard},
        RoadCase{"cleanupThroughTheProvider", {{"transcription", {{"keepLoadedMinutes", 0}}}}, true,
            "Hello from the cleaned road. "}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// The accessibility bus launcher and registry of this session (found by the session bus they
// serve), stopped with SIGSTOP while the object lives, as on a machine too busy to let them answer.
class StoppedAccessibilityBus final {
public:
    StoppedAccessibilityBus()
    {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!session)
            return;
        const std::string mark = std::string("DBUS_SESSION_BUS_ADDRESS=") + session;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string command = Files::readIfPresent(entry.path() / "comm").value_or("");
            if (command != "at-spi-bus-laun\n" && command != "at-spi2-registr\n")
                continue;
            std::string environment = Files::readIfPresent(entry.path() / "environ").value_or("");
            std::replace(environment.begin(), environment.end(), '\0', '\n');
            if ((environment + "\n").find(mark + "\n") == std::string::npos)
                continue;
            const int pid = std::stoi(name);
            if (::kill(pid, SIGSTOP) == 0)
                m_stopped.push_back({pid, command.substr(0, command.size() - 1)});
        }
    }
    ~StoppedAccessibilityBus()
    {
        for (const auto& [pid, name] : m_stopped)
            ::kill(pid, SIGCONT);
    }
    StoppedAccessibilityBus(const StoppedAccessibilityBus&) = delete;
    StoppedAccessibilityBus& operator=(const StoppedAccessibilityBus&) = delete;

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& [pid, name] : m_stopped)
            found.push_back(name);
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::vector<std::pair<int, std::string>> m_stopped;
};

class StoppedBusDictation : public MainRoadTest, public ::testing::WithParamInterface<std::string> {};

// The accessibility bus stops answering while the user speaks: it only tells what the field is,
// and keys need none of it here, so the text is pasted (or typed) all the same.
TEST_P(StoppedBusDictation, TheTextLandsWhileTheAccessibilityBusDoesNotAnswer)
{
    installModel(testModel("main-road", "Hello from the main road."));
    writeConfig({{"output", {{"method", GetParam()}}}});
    const auto tamblor = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    std::unique_ptr<StoppedAccessibilityBus> stopped;
    ASSERT_TRUE(dictate(rightAlt, phrase, [&] { stopped = std::make_unique<StoppedAccessibilityBus>(); })) << log();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->names(), (std::vector<std::string>{"at-spi-bus-laun", "at-spi2-registr"}));
    EXPECT_EQ(fieldOnce(heard), test::FixtureProcess::quoted(heard)) << log();
    EXPECT_EQ(logged("Accessibility not granted"), 0u) << log();
    stopped.reset();
}

INSTANTIATE_TEST_SUITE_P(Methods,
    StoppedBusDictation,
    ::testing::Values("paste", "type"),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param == "paste" ? "Pasted" : "Typed"; });

// Words that depend on the audio: the remote engine against a transcription service that
// recognises what it receives.
TEST_F(MainRoadTest, TheRemoteEngineWritesWhatWasSaid)
{
    test::SpeechRecognizerStandin recognizer({"hello world this is a dictation test", "please call me back tomorrow"});
    writeConfig(
        {{"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}}, {"cleanup", {{"enabled", false}}}});
    Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");
    const std::string base = recognizer.groqBase().substr(0, recognizer.groqBase().find("/openai/"));
    const auto tamblor = startProgram({"TAMBLOR_GROQ_URL=" + base});

    for (const std::string said : {"please call me back tomorrow", "hello world this is a dictation test"}) {
        SCOPED_TRACE(said);
        clearField();
        ASSERT_TRUE(dictate(rightAlt, said)) << log();
        EXPECT_EQ(fieldOnce(said + " "), test::FixtureProcess::quoted(said + " ")) << log();
    }
    EXPECT_EQ(recognizer.requests().size(), 2u);
    EXPECT_EQ(log().find("gsk_testkey0123456789"), std::string::npos) << "the key is never logged";
}

TEST_F(MainRoadTest, SettingsEditsApplyWhileItRunsAndABrokenFileKeepsTheOldOnes)
{
    installModel(testModel("main-road", "Hello from the main road."));
    writeConfig({{"transcription", {{"keepLoadedMinutes", 0}}}});
    const auto tamblor = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    saveLikeAnEditor(
        R"({"hotkey": "left_option", "ui": {"sounds": false}, "transcription": {"keepLoadedMinutes": 0}})");
    ASSERT_TRUE(eventually([&] { return logged("Settings reloaded: hotkey=left_option") == 1; }, 10s)) << log();
    // The old key is an ordinary key now: what is said while it is held goes nowhere. Jobs run in
    // recording order, so once the new key's text is in, a recording of the old one would be too.
    const std::size_t pressed = logged("Hotkey down");
    speakWhileHolding(rightAlt, phrase);
    ASSERT_TRUE(dictate(leftAlt, phrase)) << log();
    EXPECT_EQ(fieldOnce(heard), test::FixtureProcess::quoted(heard)) << log();
    EXPECT_EQ(logged("Hotkey down"), pressed + 1);
    EXPECT_EQ(logged("Settings reloaded"), 1u);

    // An edit while recording: the reload waits until the dictation's job has ended.
    clearField();
    ASSERT_TRUE(dictate(leftAlt, phrase, [&] {
        saveLikeAnEditor(R"({"hotkey": "left_option", "ui": {"sounds": false, "pillPosition": "top"},
            "transcription": {"keepLoadedMinutes": 0}})");
    })) << log();
    EXPECT_EQ(fieldOnce(heard), test::FixtureProcess::quoted(heard)) << log();
    ASSERT_TRUE(eventually([&] { return logged("Settings reloaded") == 2; }, 10s)) << log();
    const std::string during = log();
    EXPECT_GT(during.rfind("Settings reloaded"), during.rfind("Fitted to cursor")) << during;

    // A broken config.json: the pill says so for a while; the settings in force stay.
    clearField();
    saveLikeAnEditor(R"({"hotkey": "right_option",)");
    ASSERT_TRUE(eventually([&] { return logged("Config load failed") == 1; }, 10s)) << log();
    EXPECT_TRUE(eventually([&] { return !viewableWindowsOf(tamblor->pid()).empty(); }, 5s)) << "no pill";
    ASSERT_TRUE(eventually([&] { return viewableWindowsOf(tamblor->pid()).empty(); }, 10s));
    EXPECT_EQ(logged("[ERROR] Config load failed: "), 1u) << log();
    ASSERT_TRUE(dictate(leftAlt, phrase)) << log();
    EXPECT_EQ(fieldOnce(heard), test::FixtureProcess::quoted(heard)) << log();
    EXPECT_EQ(logged("Settings reloaded"), 3u);
}

class QuitMidTranscription : public MainRoadTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitMidTranscription, EndsTheRunningWhisperCliAndExitsZero)
{
    // A model of a real model's width, so that its transcription takes a while.
    installModel(testModel("main-road-wide", "Hello from the main road.", 768));
    writeConfig({{"transcription", {{"keepLoadedMinutes", 0}}}});
    auto tamblor = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 120s)) << log();

    ASSERT_TRUE(dictate(rightAlt, phrase)) << log();
    const std::string models = (root / "config" / "models").string();
    ASSERT_TRUE(eventually([&] { return !processesMentioning(models).empty(); }, 10s)) << log();
    ::kill(tamblor->pid(), GetParam());
    ASSERT_TRUE(eventually([&] { return tamblor->status().has_value(); }, 20s));
    EXPECT_EQ(tamblor->status(), 0) << tamblor->output();
    EXPECT_EQ(logged(GetParam() == SIGTERM ? "[INFO] Quitting (SIGTERM)" : "[INFO] Quitting (SIGINT)"), 1u);
    EXPECT_EQ(childrenLeft(), std::vector<int>{fixture->pid()}) << "only the text fixture is left";
    EXPECT_EQ(processesMentioning(root.string()), std::vector<int>{});
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "the cancelled dictation typed nothing";
    const std::string written = log();
    EXPECT_EQ(written.find("falling back", written.find("[INFO] Quitting")), std::string::npos) << written;
}

// Quitting while the kept-loaded server works on the warm-up's transcription: that work is
// cancelled like a dictation's, so nothing falls back to whisper-cli on the way out and the
// server, busy with its inference, doesn't hold the quit up.
TEST_F(MainRoadTest, QuittingWhileTheModelWarmsUpStartsNoFallback)
{
    installModel(testModel("main-road-wide", "Hello from the main road.", 768));
    writeConfig({{"transcription", {{"keepLoadedMinutes", 10}}}});
    auto tamblor = startProgram();
    // The warm-up's request goes out as soon as the server answers.
    ASSERT_TRUE(eventually([&] { return logged("whisper-server (english) ready") == 1; }, 60s)) << log();
    ASSERT_EQ(logged("Local model warmed up"), 0u) << log();
    const auto asked = std::chrono::steady_clock::now();
    ::kill(tamblor->pid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return tamblor->status().has_value(); }, 10s));
    const auto taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    RecordProperty("quitSeconds", std::to_string(taken));
    EXPECT_EQ(tamblor->status(), 0) << tamblor->output();
    const std::string written = log();
    const auto quitting = written.find("[INFO] Quitting (SIGTERM)");
    ASSERT_NE(quitting, std::string::npos) << written;
    EXPECT_EQ(written.find("falling back", quitting), std::string::npos) << written;
    EXPECT_EQ(written.find("[ERROR]", quitting), std::string::npos) << written;
    EXPECT_EQ(childrenLeft(), std::vector<int>{fixture->pid()}) << "only the text fixture is left";
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(Signals,
    QuitMidTranscription,
    ::testing::Values(SIGTERM, SIGINT),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
    });

// Nothing in front but the desktop: under a window manager, every window minimised and the desktop
// clicked. What is said then has no field to go to, so it is caught in the inbox, as when the file
// manager is in front, instead of being left on the clipboard.
class DesktopInFrontTest : public WindowManagedProgramTest {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped())
            return;
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
    }
    void TearDown() override
    {
        fixture.reset();
        voice.reset();
        WindowManagedProgramTest::TearDown();
    }

    // The window manager's answer for the active window ("0x0" for none).
    static std::string activeWindow()
    {
        const std::string line = commandOutput("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
        const std::size_t at = line.find("# ");
        return at == std::string::npos ? "" : line.substr(at + 2, line.find_first_of(",\n", at) - at - 2);
    }

    std::unique_ptr<DesktopDictation> voice;
    std::unique_ptr<test::FixtureProcess> fixture;
};

TEST_F(DesktopInFrontTest, ADictationWithNothingToTypeIntoIsCaughtInTheInbox)
{
    installModel(testModel("main-road", "Hello from the main road."));
    Files::writeAtomically(configFile(), R"({"ui": {"sounds": false}})");
    fixture = std::make_unique<test::FixtureProcess>();
    // A slow start of the fixture (a sanitised Qt program on a busy machine) takes its time.
    ASSERT_TRUE(eventually([] { return !activeWindow().empty() && activeWindow() != "0x0"; }, 60s));
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    // The fixture's window is the only one: minimised, the window manager has none left to activate.
    commandOutput("xdotool windowminimize " + activeWindow());
    pointerClick(400, 300);
    ASSERT_TRUE(eventually([] { return activeWindow() == "0x0"; }, 10s)) << activeWindow();

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(eventually([&] { return logged("saved to the Inbox instead of pasting") == 1; }, 60s)) << log();
    EXPECT_EQ(logged("[INFO] Text target on the desktop: noTextField (no active window)"), 1u) << log();
    EXPECT_EQ(logged("[INFO] No text field in Unknown app: saved to the Inbox instead of pasting"), 1u) << log();
    const auto inbox = nlohmann::json::parse(Files::read(root / "config" / "inbox.json"));
    ASSERT_EQ(inbox.size(), 1u) << inbox.dump();
    EXPECT_EQ(inbox[0]["text"], "Hello from the main road.");
    EXPECT_EQ(inbox[0]["app"], "Unknown app");
    EXPECT_EQ(inbox[0]["kind"], "caught");
    EXPECT_EQ(activeWindow(), "0x0") << "the dictation brought no window forward";
}

TEST_F(MainRoadTest, ASecondStartTakesOverAndDictates)
{
    installModel(testModel("main-road", "Hello from the main road."));
    writeConfig({});
    auto first = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    const int firstServer = serverPid();
    ASSERT_GT(firstServer, 0);

    Program second(root, "second");
    ASSERT_TRUE(eventually([&] { return first->status().has_value(); }, 20s));
    EXPECT_EQ(first->status(), 0) << first->output();
    EXPECT_NE(::kill(firstServer, 0), 0) << "the first copy's server is still there";
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(second.pid()); }, 20s)) << second.output();
    ASSERT_TRUE(dictate(rightAlt, phrase)) << log();
    EXPECT_EQ(fieldOnce(heard), test::FixtureProcess::quoted(heard)) << log();
}

} // namespace
