// The real program's command-line modes, each once, in the desktop session: the real whisper tools
// with a generated model, the virtual microphone, the session's accessibility bus and keyring, and
// stand-ins for the online services.
#include "app/DesktopProgram.h"

#include "pill/X11Probe.h"
#include "platform/ChildProcess.h"
#include "standins/CatalogStandin.h"
#include "standins/LanguageModelStandin.h"
#include "TestPaths.h"
#include "support/Files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <QImage>

#include <fstream>
#include <csignal>
#include <cstring>
#include <optional>
#include <sstream>

namespace tamblor::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Adds settings and a blocking run() to the desktop fixture. Each run overwrites out.txt and
// err.txt under the root, so a result holds its own copy of the text.
class CliDesktopTest : public DesktopProgramTest {
protected:
    struct Result {
        // Stays -1 when the shell didn't end by a normal exit, so it can't be mistaken for a real
        // exit code.
        int status = -1;
        std::vector<std::string> lines; // of the standard output
        std::string text;
        std::string errors; // the standard error
    };

    void SetUp() override
    {
        DesktopProgramTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // settings would still be written.
        if (IsSkipped())
            return;
        writeSettings("{}");
    }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before a program starts.
    void writeSettings(const std::string& json) const { std::ofstream(configFile()) << json; }

    // One run of the program with these arguments; its standard output and error apart.
    // The program's environment: its settings, state and home folders under the test's root.
    std::vector<std::string> folders() const
    {
        return {"CORVELA_CONFIG_DIR=" + (root / "config").string(), "XDG_STATE_HOME=" + (root / "state").string(),
            "HOME=" + root.string()};
    }

    // Builds one shell command: env with the variables, then timeout, the program and its
    // arguments, all of them quoted. The caller's variables follow the folders, so a repeated name
    // takes the caller's value.
    Result run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) const
    {
        std::string command = "env";
        for (const auto& variable : folders())
            command += " " + quoted(variable);
        for (const auto& variable : environment)
            command += " " + quoted(variable);
        // A run that hangs is ended after 120 seconds, and timeout then exits with 124, which
        // fails the tests' status checks.
        command += " timeout 120 " + quoted(tamblor::testRuntimeDir() + "/tamblor");
        for (const auto& argument : arguments)
            command += " " + quoted(argument);
        const auto output = root / "out.txt";
        // Separate files keep messages on the standard error out of the lines that the tests
        // count.
        command += " >" + quoted(output.string()) + " 2>" + quoted((root / "err.txt").string());
        const int raw = std::system(command.c_str());
        Result result;
        // The raw value is a wait status, not an exit code: on Linux an exit with 1 arrives as
        // 256.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream file(output);
        result.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::ifstream errors(root / "err.txt");
        result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
        std::istringstream stream(result.text);
        // An empty line in the middle counts as a line, while the final newline adds none:
        // "a\n\nb\n" gives three.
        for (std::string line; std::getline(stream, line);)
            result.lines.push_back(line);
        return result;
    }
};

TEST_F(CliDesktopTest, CheckReadsTheSessionWithoutChangingIt)
{
    const auto result = run({"--check"});
    EXPECT_EQ(result.status, 0) << result.text;
    ASSERT_EQ(result.lines.size(), 15U) << result.text;
    EXPECT_EQ(result.lines[0], "Config:        " + configFile().string());
    EXPECT_EQ(result.lines[5], "whisper-cli:   " + tamblor::testPartsDir() + "/whisper-cli");
    EXPECT_THAT(result.lines[11], StartsWith("Microphone:    VirtualMic (setting: auto)"));
    EXPECT_THAT(result.lines[12], HasSubstr("VirtualMic"));
    // Only the label is checked, so the test holds whether or not the session grants
    // accessibility.
    EXPECT_THAT(result.lines[13], StartsWith("Accessibility: "));
    EXPECT_EQ(result.lines[14], "Input Monitor: granted (this desktop session)");
    // The file must still hold exactly the "{}" that SetUp wrote; settings filled in with defaults
    // and saved would fail here.
    std::ifstream file(configFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), "{}");
}

TEST_F(CliDesktopTest, CheckFallsBackWhenKeyringSoundServerAndBusesAreMissing)
{
    // Both socket paths lie in the test's own root, where the test creates no socket, so the run
    // can't reach the session's bus or sound server. The empty DISPLAY takes the X server away
    // too.
    const auto result = run({"--check"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
            "PULSE_SERVER=unix:" + (root / "no-pulse").string(), "DISPLAY="});
    // Services that can't be reached are reported as states, not errors: the exit code stays 0 and
    // all fifteen lines are printed.
    EXPECT_EQ(result.status, 0) << result.text;
    ASSERT_EQ(result.lines.size(), 15U) << result.text;
    EXPECT_EQ(result.lines[2], "Keyring:       no API keys");
    EXPECT_EQ(result.lines[11], "Microphone:    system default (setting: auto)");
    EXPECT_EQ(result.lines[12], "Inputs:        ");
    EXPECT_EQ(result.lines[13], "Accessibility: not granted (this desktop session)");
    EXPECT_EQ(result.lines[14], "Input Monitor: not granted (this desktop session)");
}

TEST_F(CliDesktopTest, TranscribeWithTheRealEngineLeavesNothingRunning)
{
    installModel(testModel("cli-desktop", "Meet me at the station at nine."));
    // With cleanup off no provider is needed, and the last line repeats the engine's text
    // unchanged.
    writeSettings(R"({"cleanup": {"enabled": false}})");
    const auto speech = root / "speech.wav";
    // The spoken sentence stops before "at nine", yet the expected text has it: the words come
    // from the generated model, not from what the audio says.
    ASSERT_EQ(std::system(("espeak-ng -w " + quoted(speech.string()) + " 'meet me at the station'").c_str()), 0);
    const auto result = run({"--transcribe", "--warm-first", speech.string()});
    EXPECT_EQ(result.status, 0) << result.text;
    ASSERT_EQ(result.lines.size(), 7U) << result.text;
    EXPECT_THAT(result.lines[0], StartsWith("Audio: "));
    EXPECT_EQ(result.lines[3], "Meet me at the station at nine.");
    EXPECT_THAT(result.lines[5], StartsWith("Cleaned via Off ("));
    EXPECT_EQ(result.lines[6], "Meet me at the station at nine.");
    // The engine's processes and the pid file have to be gone once the program has returned, even
    // though it was warmed up first.
    EXPECT_TRUE(childrenLeft().empty());
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

// Interrupted while the speech engine works on it (Ctrl+C, SIGTERM, a closed terminal), a run ends
// as the signal ends it, without the copy of the audio it handed to the engine; killed outright
// (SIGKILL can't be caught) it leaves the copy, which the next run of any mode takes away.
TEST_F(CliDesktopTest, AnInterruptedRunLeavesNoCopyOfTheAudio)
{
    installModel(testModel("cli-desktop", "Meet me at the station at nine."));
    const auto started = root / "started";
    const auto cli = root / "slow-whisper-cli";
    {
        std::ofstream script(cli);
        // The file "started" tells the test that the engine has been launched. The exec then puts
        // sleep in the shell's place, so ending that process leaves no sleeping child behind, and
        // 600 seconds outlasts the wait below.
        script << "#!/bin/sh\ntouch " << quoted(started.string()) << "\nexec sleep 600\n";
    }
    std::filesystem::permissions(cli, std::filesystem::perms::owner_all);
    writeSettings(R"({"transcription": {"engine": "local", "languageMode": "english", "whisperBinary": ")"
        + cli.string() + R"("}, "cleanup": {"enabled": false}})");
    const auto speech = root / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w " + quoted(speech.string())
                  + " 'meet me at the station at nine, and then we take the slow train into the city "
                    "together, and walk along the river until the evening comes'")
                              .c_str()),
        0);
    // A runtime folder of its own keeps the count of copies free of files from other programs.
    // Owner-only access is what the XDG rules ask of such a folder.
    const auto runtime = root / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Lists the audio copies by their name prefix. The error code makes a folder that doesn't
    // exist yet give an empty list where the plain iterator would throw.
    const auto copies = [&runtime] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime / "tamblor", error)) {
            if (entry.path().filename().string().starts_with("corvela-"))
                names.push_back(entry.path().filename().string());
        }
        return names;
    };

    struct Row {
        std::string mode;
        int signal;
    };
    // Four signals that a program can catch, then SIGKILL. Each row expects exactly one copy while
    // the engine runs, so a row has to end with none left.
    for (const Row& row : std::vector<Row>{{"--transcribe", SIGINT}, {"--transcribe", SIGTERM},
             {"--transcribe", SIGHUP}, {"--live-test", SIGTERM}, {"--transcribe", SIGKILL}}) {
        SCOPED_TRACE(row.mode + " " + ::strsignal(row.signal));
        // A marker from the row before would end the wait at once, before this row's engine has
        // started.
        std::filesystem::remove(started);
        std::vector<std::string> environment = folders();
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        // Not done through run(), which blocks and puts a shell and timeout in between: the signal
        // must reach the program itself, and its own wait status is needed afterwards.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open((root / "interrupted.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            // putenv keeps the pointer it is given, so each entry gets a copy that lasts until the
            // exec replaces the process.
            for (const std::string& entry : environment)
                ::putenv(::strdup(entry.c_str()));
            // If the exec fails, the child leaves with 127 through _exit, which skips the exit
            // handlers it inherited from the test process.
            const std::string program = tamblor::testRuntimeDir() + "/tamblor";
            ::execl(program.c_str(), program.c_str(), row.mode.c_str(), speech.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }, 60s))
            << Files::readIfPresent(root / "interrupted.out").value_or("");
        // Proves that there is a copy to clean up; without it the empty list after the signal
        // would say nothing.
        ASSERT_THAT(copies(), ::testing::SizeIs(1)) << "the engine works on a copy";
        ::kill(pid, row.signal);
        int raw = 0;
        // Collects the child, so no zombie is left and the program has fully ended before the
        // folder is looked at again.
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        // Death by the signal is required. A program that caught SIGINT and then exited with 130
        // would fail here.
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == row.signal) << "ended otherwise: " << raw;
        if (row.signal != SIGKILL) {
            EXPECT_THAT(copies(), ::testing::IsEmpty());
            continue;
        }
        ASSERT_THAT(copies(), ::testing::SizeIs(1));
        // Uses the same runtime folder as the killed run, so that --check, which handles no audio,
        // finds the copy and takes it away.
        const auto result = run({"--check"}, {"XDG_RUNTIME_DIR=" + runtime.string()});
        EXPECT_EQ(result.status, 0) << result.text;
        EXPECT_THAT(copies(), ::testing::IsEmpty());
        EXPECT_THAT(log(), HasSubstr("[INFO] Removed 1 temporary audio file left by an earlier run"));
    }
}

TEST_F(CliDesktopTest, RecordTestOpensTheVirtualMicrophone)
{
    // Asks for one second of recording. The device name and the wording are checked, but not the
    // measured times, which vary.
    const auto result = run({"--record-test", "1"});
    EXPECT_EQ(result.status, 0) << result.text;
    ASSERT_EQ(result.lines.size(), 2U) << result.text;
    EXPECT_THAT(result.lines[0], StartsWith("Mic open: VirtualMic after "));
    EXPECT_THAT(result.lines[1], HasSubstr("(expected ≈ 1.0s minus opening time)"));
}

TEST_F(CliDesktopTest, LiveTestSaysWhyThereAreNoLiveWords)
{
    // No model is installed and the named recording isn't created either. The message speaks of
    // the model, so that is what the user hears about first.
    const auto result = run({"--live-test", "~/nothing.wav"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.errors, "Live words need a local speech model: download one with tamblor --download-models\n");
}

TEST_F(CliDesktopTest, LiveTestShowsTheWordsOfTheLocalModelWhileTheRecordingPlays)
{
    installModel(testModel("cli-desktop", "Meet me at the station at nine."));
    const auto speech = root / "speech.wav";
    // The text goes between single quotes in the shell command, so it can't contain an apostrophe.
    const std::string words = "meet me at the station at nine, and then we take the slow train into the city together";
    ASSERT_EQ(std::system(("espeak-ng -w " + quoted(speech.string()) + " '" + words + "'").c_str()), 0);
    const auto result = run({"--live-test", speech.string(), "en-US"});
    EXPECT_EQ(result.status, 0) << result.text;
    // First the guess in brackets, then the same words settled, while the recording plays.
    const auto guess = std::find_if(result.lines.begin(), result.lines.end(),
        [](const std::string& line) { return line.ends_with("s  [Meet me at the station at nine.]"); });
    // A guess can't match here, because it ends in a bracket and has another one between the
    // spaces and the words.
    const auto settled = std::find_if(result.lines.begin(), result.lines.end(),
        [](const std::string& line) { return line.ends_with("s  Meet me at the station at nine."); });
    const auto released = std::find_if(result.lines.begin(), result.lines.end(),
        [](const std::string& line) { return line.ends_with("s  (released)"); });
    // These checks must come before the comparisons: a missing "released" line would be end(),
    // which is greater than each real position, and the order would seem right.
    ASSERT_NE(guess, result.lines.end()) << result.text;
    ASSERT_NE(settled, result.lines.end()) << result.text;
    ASSERT_NE(released, result.lines.end()) << result.text;
    EXPECT_LT(guess, settled);
    EXPECT_LT(settled, released) << "the words come while the recording plays";
    EXPECT_TRUE(childrenLeft().empty());
}

TEST_F(CliDesktopTest, TrialsNotesAndModelsReachOnlyTheStandins)
{
    test::LanguageModelStandin provider;
    // The provider and the catalog are separate servers, so a request for the model list isn't
    // mixed into the provider's count.
    test::CatalogStandin catalog(test::generateCatalog(8));
    std::ofstream(root / "config" / ".env") << "OPENROUTER_API_KEY=sk-or-v1-desktoptest\n";
    writeSettings(R"({"cleanup": {"provider": "openrouter", "model": "test/model"}})");
    provider.setFallback([](const test::StandinRequest&) {
        return test::StandinReply::with(200, test::LanguageModelStandin::chatBody("Meet me at the station at nine."));
    });
    const std::vector<std::string> toProvider = {"TAMBLOR_OPENROUTER_URL=" + provider.baseUrl()};

    // The sentence arrives as eight separate arguments and has to be treated as one text.
    auto result = run({"--clean", "meet", "me", "at", "the", "station", "at", "nine"}, toProvider);
    EXPECT_EQ(result.status, 0) << result.text;
    ASSERT_EQ(result.lines.size(), 2U) << result.text;
    // The pattern has to match the whole line; only the seconds are left open.
    EXPECT_THAT(result.lines[0], ::testing::MatchesRegex(R"(Cleaned via openrouter · test/model \([0-9.]+s\):)"));
    EXPECT_EQ(result.lines[1], "Meet me at the station at nine.");
    result = run({"--edit", "meet me at the station at nine", "polish"}, toProvider);
    EXPECT_EQ(result.status, 0) << result.text;
    result = run({"--draft", "a", "note", "about", "the", "meeting"}, toProvider);
    EXPECT_EQ(result.status, 0) << result.text;
    result = run({"--note-demo", "meet", "at", "nine"}, toProvider);
    EXPECT_EQ(result.status, 0) << result.text;
    // The total over the four runs above, so one request more or fewer in any of these modes shows
    // here.
    EXPECT_EQ(provider.requestCount(), 10U);

    result = run({"--models", "--provider", "x"}, {"TAMBLOR_OPENROUTER_URL=" + catalog.baseUrl()});
    EXPECT_EQ(result.status, 0) << result.text;
    // One line for each model the catalog counts as kept, plus three more: five kept models would
    // give eight lines.
    EXPECT_EQ(result.lines.size(), catalog.catalog().keptIds.size() + 3);
}

TEST_F(CliDesktopTest, DownloadFindsAnInstalledModelAndBrokenSettingsStopAMode)
{
    installModel(testModel("cli-desktop", "Meet me at the station at nine."));
    // The host points to a local port where the test starts no server, so success shows that the
    // installed file was enough.
    auto result = run({"--download-models", "small.en-q8_0"}, {"TAMBLOR_MODEL_HOST_URL=http://127.0.0.1:9"});
    EXPECT_EQ(result.status, 0) << result.text;
    EXPECT_EQ(result.text,
        "ggml-small.en-q8_0.bin: ready at " + (root / "config" / "models" / "ggml-small.en-q8_0.bin").string() + "\n");
    writeSettings("{ broken");
    // Unreadable settings must stop the mode before it prints a result: status 1, nothing on the
    // standard output, and a message that names the file.
    result = run({"--clean", "hello"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.text, "");
    EXPECT_THAT(result.errors, StartsWith("config.json: "));
}

TEST_F(CliDesktopTest, RenderPanelDrawsOffscreenAndLeavesTheSettingsFolderAsItWas)
{
    writeSettings(R"({"ui": {"pillLook": "glass"}})");
    // Joins the path of each entry and the content of each file into one text, so a file added,
    // removed or altered changes it. File times aren't part of it.
    auto listing = [this] {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "config")) {
            text += entry.path().string() + "\n";
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path());
                text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
        }
        return text;
    };
    const std::string before = listing();
    // The pictures go beside the settings folder, not into it, or they would show up in the second
    // listing.
    const auto folder = root / "previews";
    // The empty DISPLAY leaves no X server to draw on, so the pictures have to come from offscreen
    // drawing.
    const auto result = run({"--render-panel", folder.string()}, {"DISPLAY="});
    EXPECT_EQ(result.status, 0) << result.text;
    EXPECT_EQ(result.lines.size(), 36U) << result.text;
    EXPECT_EQ(result.lines.front(), (folder / "panel-home-light.png").string());
    EXPECT_EQ(result.lines.back(), (folder / "pill-notch-compare.png").string());
    EXPECT_EQ(listing(), before);
}

TEST_F(CliDesktopTest, PillDemoDrawsThePillAloneOverTheDesktop)
{
    const auto folder = root / "shots";
    const auto result = run({"--pill-demo", "glass", "0.3", folder.string()});
    EXPECT_EQ(result.status, 0) << result.text;
    EXPECT_EQ(result.lines.size(), 12U) << result.text;
    const QImage image(QString::fromStdString((folder / "glass-09-before-and-after.png").string()));
    // Stops when the picture is missing or can't be read, since the pixel checks need a real
    // image.
    ASSERT_FALSE(image.isNull());
    // Transparent upper corners show that no desktop or background was drawn in with the pill.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, 0)), 0);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    // A fully transparent picture would pass the corner checks, so a minimum of drawn pixels is
    // required as well.
    EXPECT_GT(drawn, 1000);
}

// The program's pill in a glass look asks the compositor for blur behind it, as its X window shows;
// in the classic look, or with no compositing manager (glass drawn as classic), it doesn't.
TEST_F(CliDesktopTest, PillDemoAsksForBlurBehindTheGlassLooksOverACompositor)
{
    struct Case {
        std::string look;
        bool compositor;
        bool blurred;
    };
    const std::vector<Case> cases = {
        {"glass", true, true},
        {"clear", true, true},
        {"classic", true, false},
        {"glass", false, false},
    };
    test::X11Probe probe;
    // By the X conventions a compositing manager owns this selection for screen 0, so an owner
    // means that one is running.
    const auto compositing = [&] { return probe.hasSelectionOwner("_NET_WM_CM_S0"); };
    // The last row needs a session without a compositing manager, so none may be running at the
    // start.
    ASSERT_FALSE(compositing());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.look + (row.compositor ? " with xcompmgr" : " without a compositing manager"));
        std::optional<ChildProcess> compositor;
        if (row.compositor) {
            compositor.emplace(std::vector<std::string>{"xcompmgr"});
            // Starting the process isn't enough: the demo has to find the selection owned when it
            // chooses how to draw the pill.
            ASSERT_TRUE(eventually(compositing, 10s));
        }
        // The list is passed without a shell, so nothing is quoted. env replaces itself with the
        // program, which makes demo.pid() the program's own id when its windows are looked up.
        std::vector<std::string> command = folders();
        command.insert(command.begin(), "env");
        command.insert(command.end(), {tamblor::testRuntimeDir() + "/tamblor", "--pill-demo", row.look, "30"});
        ChildProcess demo(command);
        std::vector<std::string> windows;
        // Each try stores its list in windows, so the one that ends the wait is the one used
        // below.
        ASSERT_TRUE(eventually([&] { return !(windows = viewableWindowsOf(demo.pid())).empty(); }, 30s));
        ASSERT_EQ(windows.size(), 1U);
        // The id is read as hexadecimal text: "0x1a" would give 26.
        const unsigned long window = std::stoul(windows.front(), nullptr, 16);
        // The request is made before the window is mapped: it is there once the pill shows.
        const auto region = probe.cardinals(window, "_KDE_NET_WM_BLUR_BEHIND_REGION");
        EXPECT_EQ(region.has_value(), row.blurred);
        // The region is a list of rectangles of four numbers each, so a length such as 6 would
        // mean a broken one.
        if (region) {
            EXPECT_FALSE(region->empty());
            EXPECT_EQ(region->size() % 4, 0U);
        }
        // The demo ends first, so the pill never loses its compositor while it is shown. The wait
        // then keeps a fading xcompmgr from being taken for the next row's, or from spoiling the
        // row that needs none.
        demo.stop();
        compositor.reset();
        ASSERT_TRUE(eventually([&] { return !compositing(); }, 10s));
    }
}

// The panel in the real popover on the session's display: one line self-sizing, one at the fixed
// panel size, each with the sizes the popover, the panel and its window settled on.
TEST_F(CliDesktopTest, ProbePopoverPrintsTheSizesThePanelSettledOn)
{
    const auto result = run({"--probe-popover"});
    EXPECT_EQ(result.status, 0) << result.text;
    ASSERT_EQ(result.lines.size(), 2U) << result.text;
    // A decimal point with digits on both sides is required, so 360.0 and -0.5 match but 360
    // doesn't.
    const std::string number = R"(-?[0-9]+\.[0-9]+)";
    const std::string size = R"(\()" + number + ", " + number + R"(\))";
    const std::string rect = R"(\()" + number + ", " + number + ", " + number + ", " + number + R"(\))";
    // The order is part of the check: the self-sizing line comes first, the fixed one second.
    for (const auto& [line, fixed] : {std::pair{result.lines[0], "false"}, std::pair{result.lines[1], "true"}}) {
        EXPECT_THAT(line,
            ::testing::MatchesRegex(std::string("fixed=") + fixed + " popover\\.contentSize=" + size
                + " hostingView=" + rect + " windowContent=" + rect + " preferred=" + size))
            << line;
    }
    // Exact sizes are checked for the fixed line only; the self-sizing line just has to have the
    // right form.
    EXPECT_THAT(result.lines[1], ::testing::HasSubstr("popover.contentSize=(360.0, 560.0)"));
    EXPECT_THAT(result.lines[1], ::testing::HasSubstr("hostingView=(0.0, 0.0, 360.0, 560.0)"));

    // Without a display the mode has to refuse with a message and print no sizes, unlike
    // --render-panel, which works without one.
    const auto headless = run({"--probe-popover"}, {"DISPLAY="});
    EXPECT_EQ(headless.status, 1);
    EXPECT_EQ(headless.errors, "--probe-popover needs a display: DISPLAY is not set\n");
    EXPECT_EQ(headless.text, "");
}

} // namespace
} // namespace tamblor::testing
