// The real program's argument dispatch and its start without a display.
#include "support/Files.h"
#include "CommandOutput.h"
#include "ElfSections.h"
#include "InstalledBuild.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
    std::string errors; // the standard error, when read apart (runApart)
};

class EntryPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-entry-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Runs the real program with nothing of our environment but a home folder (so no display) and
    // `environment` ("NAME=value …").
    ProgramRun run(const std::string& arguments = {},
        const std::string& environment = {},
        const std::string& program = tamblor::testRuntimeDir() + "/tamblor") const
    {
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + (m_root / "home").string() + " " + environment
            + " " + program + " " + arguments + " 2>&1";
        const test::CommandRun ran = test::commandRun(command);
        return {ran.status, ran.output, {}};
    }

    // The same with its standard output and standard error apart.
    ProgramRun runApart(const std::string& arguments, const std::string& environment = {}) const
    {
        const auto out = m_root / "out.txt";
        const auto err = m_root / "err.txt";
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + (m_root / "home").string() + " " + environment
            + " " + tamblor::testRuntimeDir() + "/tamblor " + arguments + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        ProgramRun result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = Files::readIfPresent(out).value_or("");
        result.errors = Files::readIfPresent(err).value_or("");
        return result;
    }

    // A private runtime folder, so Qt has nothing to say about it: "XDG_RUNTIME_DIR=…".
    std::string privateRuntime() const
    {
        const auto runtime = m_root / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        return "XDG_RUNTIME_DIR=" + runtime.string();
    }

    std::filesystem::path logFile() const { return m_root / "home/.local/state/tamblor/Tamblor.log"; }

    std::filesystem::path m_root;
};

const std::string noDisplay = "Tamblor needs an X11 display (or Xwayland): DISPLAY is not set\n";

TEST_F(EntryPointTest, WithoutADisplayTheTrayApplicationSaysSoAndFails)
{
    const ProgramRun result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, noDisplay);
    const std::string log = Files::read(logFile());
    EXPECT_TRUE(log.ends_with(" [ERROR] No X display: DISPLAY is not set\n")) << log;
}

TEST_F(EntryPointTest, ModeWordsRunTheirModeAndQtsOptionsStartTheTrayApplication)
{
    struct Row {
        const char* arguments;
        int status;
        std::string output;
    };
    for (const Row& row : {
             Row{"--draft", 2, "usage: tamblor --clean [--provider <name>] [--app <name>] <dictation text>\n"},
             Row{"--transcribe", 2, "usage: tamblor --transcribe <audio file> [more files…]\n"},
             Row{"--download-models nothing", 2, "Known models: small.en-q8_0, small-q8_0\n"},
             Row{"--pill-demo", 1, "--pill-demo needs a display: DISPLAY is not set\n"},
             Row{"--probe-popover", 1, "--probe-popover needs a display: DISPLAY is not set\n"},
             // Only options Qt reads for the tray application: the tray application (which needs a
             // display here).
             Row{"-reverse", 1, noDisplay},
             Row{"-style Fusion -reverse", 1, noDisplay},
             Row{"--style=Fusion", 1, noDisplay},
             Row{"-display :99 -name tamblor", 1, "Tamblor needs an X11 display (or Xwayland): "},
         }) {
        const ProgramRun result = run(row.arguments);
        EXPECT_EQ(result.status, row.status) << row.arguments;
        EXPECT_TRUE(result.output.starts_with(row.output)) << row.arguments << ": " << result.output;
    }
}

// "--render-panel" without a folder names its usage, whatever Qt options stand beside it.
TEST_F(EntryPointTest, TheWindowModeWithoutAFolderGivesItsUsage)
{
    const ProgramRun result = run("--render-panel", privateRuntime());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "usage: tamblor --render-panel <folder>\n");
}

TEST_F(EntryPointTest, WithAFolderThePreviewImagesAreDrawnOffscreenWithoutADisplay)
{
    const auto folder = m_root / "panel";
    const ProgramRun render = run("--render-panel " + folder.string());
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_TRUE(render.output.ends_with((folder / "pill-notch-compare.png").string() + "\n")) << render.output;
}

// Qt takes its own options (-reverse, -style, -platform …) out of the arguments of a mode that shows
// windows: the mode reads what Qt left, so a folder taken away is a usage error, never a crash.
TEST_F(EntryPointTest, QtOptionsAfterAWindowModeEndInAUsageLineOrARender)
{
    const std::string environment = privateRuntime();
    const std::string usage = "usage: tamblor --render-panel <folder>\n";
    struct Row {
        std::string arguments;
        int status;
        std::string output;
    };
    for (const Row& row : {
             Row{"--render-panel -reverse", 2, usage},
             Row{"--render-panel -style Fusion", 2, usage},
             Row{"--render-panel -platform offscreen", 2, usage},
             Row{"--render-panel -reverse -style Fusion", 2, usage},
             Row{"--pill-demo -reverse", 1, "--pill-demo needs a display: DISPLAY is not set\n"},
             Row{"--probe-popover -style Fusion", 1, "--probe-popover needs a display: DISPLAY is not set\n"},
         }) {
        const ProgramRun result = run(row.arguments, environment);
        EXPECT_EQ(result.status, row.status) << row.arguments;
        EXPECT_EQ(result.output, row.output) << row.arguments;
    }
}

TEST_F(EntryPointTest, QtOptionsAroundTheFolderStillDrawTheImagesOffscreen)
{
    const std::string environment = privateRuntime();
    const auto folder = m_root / "reversed";
    // The images are drawn offscreen whatever platform the arguments name.
    const ProgramRun render
        = run("--render-panel -style Fusion " + folder.string() + " -reverse -platform xcb", environment);
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_TRUE(render.output.ends_with((folder / "pill-notch-compare.png").string() + "\n")) << render.output;
    EXPECT_TRUE(std::filesystem::exists(folder / "pill-notch-compare.png"));
}

// The files the dynamic loader loads in a run, from its own record (LD_DEBUG=files): a line
// "file=<name or path> [0];  needed by <file> [0]" for each, and "transferring control: <program>"
// once the program's libraries are loaded. The start replaces itself with a part: the libraries
// loaded before the start's control line are the start's own, those after it the part's.
struct LoadedFiles {
    std::vector<std::string> start;
    std::vector<std::string> part;
};

LoadedFiles loadedFiles(const std::string& output)
{
    LoadedFiles files;
    std::vector<std::string>* into = &files.start;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("transferring control:") != std::string::npos)
            into = &files.part;
        const auto at = line.find("file=");
        if (at != std::string::npos && line.find("needed by ", at) != std::string::npos)
            into->push_back(line.substr(at + 5, line.find(" [", at) - at - 5));
    }
    return files;
}

bool anyLoaded(const std::vector<std::string>& files, const std::string& name)
{
    return std::any_of(
        files.begin(), files.end(), [&](const std::string& file) { return file.find(name) != std::string::npos; });
}

// A line of the dynamic loader's record: "<spaces><pid>:<tab>…".
bool isLoaderLine(const std::string& line)
{
    const std::size_t digits = line.find_first_not_of(' ');
    const std::size_t colon = line.find(':');
    return digits != std::string::npos && colon != std::string::npos && colon > digits
        && line.find_first_not_of("0123456789", digits) == colon;
}

// The start answers a word it doesn't know, --help and --version itself: it loads no library of the
// program's and starts no part (so a running copy is left alone).
TEST_F(EntryPointTest, UnknownWordsHelpAndVersionAreAnsweredByTheStartAlone)
{
    const std::string readme = std::string(tamblor::testBinaryDir()) + "/share/doc/tamblor/README.md";
    const std::string more = "More: " + readme + " and docs/command-line.md beside it\n";
    EXPECT_TRUE(std::filesystem::exists(readme));
    struct Row {
        const char* arguments;
        int status;
        std::string firstLine; // on the standard error for a word it doesn't know
        bool usage;
    };
    for (const Row& row : {
             Row{"--transcibe", 2, "Tamblor doesn't know \"--transcibe\".\n", true},
             Row{"--TRANSCRIBE a.wav", 2, "Tamblor doesn't know \"--TRANSCRIBE\".\n", true},
             Row{"hello", 2, "Tamblor doesn't know \"hello\".\n", true},
             Row{"-reverse --check", 2, "Tamblor doesn't know \"--check\".\n", true},
             Row{"-style", 2, "Tamblor doesn't know \"-style\".\n", true},
             Row{"--help", 0, "", true},
             Row{"-h", 0, "", true},
             Row{"--version", 0, "Tamblor " TAMBLOR_VERSION "\n", false},
         }) {
        const ProgramRun result = run(row.arguments, "LD_DEBUG=files");
        EXPECT_EQ(result.status, row.status) << row.arguments;
        // The loader's lines first, then the start's own.
        std::string said;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (!isLoaderLine(line))
                said += line + "\n";
        EXPECT_TRUE(said.starts_with(row.firstLine)) << row.arguments << ": " << said;
        if (row.usage) {
            EXPECT_NE(said.find("usage: tamblor [<mode> [arguments…]]\n"), std::string::npos) << said;
            EXPECT_NE(said.find("  --transcribe [--warm-first] <files…>"), std::string::npos) << said;
            EXPECT_TRUE(said.ends_with(more)) << said;
        } else {
            EXPECT_EQ(said, row.firstLine);
        }
        const LoadedFiles files = loadedFiles(result.output);
        EXPECT_TRUE(files.part.empty()) << row.arguments << " started a part";
        for (const std::string& file : files.start)
            EXPECT_EQ(file.find("libQt6"), std::string::npos) << row.arguments << " loads " << file;
    }
    // The usage asked for goes to the standard output, one for a word it doesn't know to the error.
    EXPECT_EQ(
        test::commandOutput(tamblor::testRuntimeDir() + "/tamblor --help 2>/dev/null").substr(0, 14), "usage: tamblor");
    EXPECT_EQ(test::commandOutput(tamblor::testRuntimeDir() + "/tamblor --transcibe 2>/dev/null"), "");
}

// Every mode's mistakes, as the real program says them: the usage, a refused or cut value, an
// unknown name, a file that can't be read, broken settings and a missing display go to the standard
// error, with the mode's status; the standard output stays empty. Help asked for goes to the
// standard output.
TEST_F(EntryPointTest, EveryModesMistakesGoToTheStandardErrorWithTheirStatus)
{
    const std::string runtime = privateRuntime();
    const auto broken = m_root / "broken";
    std::filesystem::create_directories(broken);
    Files::writeAtomically(broken / "config.json", "{ \"hotkey\": ");
    const std::string missing = (m_root / "missing.wav").string();
    const std::string noDisplayYet = "needs a display: DISPLAY is not set\n";
    struct Row {
        std::string arguments;
        std::string environment;
        int status;
        std::string errors; // the whole standard error, or its start when `startOnly`
        bool startOnly = false;
    };
    for (const Row& row : {
             Row{"--transcibe", "", 2, "Tamblor doesn't know \"--transcibe\".\nusage: tamblor [<mode> [arguments…]]\n",
                 true},
             Row{"--transcribe", "", 2, "usage: tamblor --transcribe <audio file> [more files…]\n"},
             Row{"--transcribe " + missing, "", 1, "Error: " + missing + ": No such file or directory\n"},
             Row{"--live-test", "", 2, "usage: tamblor --live-test <audio file> [locale]\n"},
             Row{"--live-test " + missing, "", 1,
                 "Live words need a local speech model: download one with tamblor --download-models\n"},
             Row{"--note-demo", "", 2, "usage: tamblor --note-demo <note text>\n"},
             Row{"--clean", "", 2, "usage: tamblor --clean [--provider <name>] [--app <name>] <dictation text>\n"},
             Row{"--draft --to de", "", 2,
                 "usage: tamblor --clean [--provider <name>] [--app <name>] <dictation text>\n"},
             Row{"--edit selected", "", 2, "usage: tamblor --edit [--provider <name>] <selected text> <instruction>\n"},
             Row{"--record-test 0", "", 2, "--record-test needs a number of seconds above 0, not 0\n"},
             Row{"--download-models tiny", "", 2, "Known models: small.en-q8_0, small-q8_0\n"},
             Row{"--check", "CORVELA_CONFIG_DIR=" + broken.string(), 1, "config.json: ", true},
             Row{"--render-panel", runtime, 2, "usage: tamblor --render-panel <folder>\n"},
             Row{"--render-panel -reverse", runtime, 2, "usage: tamblor --render-panel <folder>\n"},
             Row{"--pill-demo", "", 1, "--pill-demo " + noDisplayYet},
             Row{"--pill-demo classic 1e308", "", 1,
                 "--pill-demo shows each state for at most 60 seconds\n--pill-demo " + noDisplayYet},
             Row{"--probe-popover", "", 1, "--probe-popover " + noDisplayYet},
             Row{"", "", 1, noDisplay},
         }) {
        const ProgramRun result = runApart(row.arguments, row.environment);
        EXPECT_EQ(result.status, row.status) << row.arguments;
        if (row.startOnly)
            EXPECT_TRUE(result.errors.starts_with(row.errors)) << row.arguments << ": " << result.errors;
        else
            EXPECT_EQ(result.errors, row.errors) << row.arguments;
        EXPECT_EQ(result.output, "") << row.arguments;
    }
    for (const std::string help : {"--help", "-h"}) {
        const ProgramRun asked = runApart(help);
        EXPECT_EQ(asked.status, 0) << help;
        EXPECT_TRUE(asked.output.starts_with("usage: tamblor [<mode> [arguments…]]\n")) << help << ": " << asked.output;
        EXPECT_EQ(asked.errors, "") << help;
    }
}

// The dynamic loader's own record shows what each run loads: the start only the C library (with
// the sanitizers' libraries in the test build), then the part that runs the mode, its libraries.
TEST_F(EntryPointTest, ModesThatShowNothingLoadNoWidgetOrHttpLibraryAndTheTrayApplicationDoes)
{
    const auto startLoadsOnlyTheCLibrary = [](const LoadedFiles& files) {
        EXPECT_TRUE(anyLoaded(files.start, "libc.so")) << "no loader record of the start";
        for (const std::string& file : files.start) {
            EXPECT_TRUE(file.starts_with("libc.") || file.starts_with("libasan.") || file.starts_with("libubsan.")
                || file.starts_with("libstdc++.") || file.starts_with("libm.") || file.starts_with("libgcc_s."))
                << "the start loads " << file;
        }
    };
    struct Row {
        const char* arguments;
        int status;
    };
    for (const Row& row : {Row{"--check", 0}, Row{"--transcribe", 2}, Row{"--download-models nothing", 2}}) {
        const ProgramRun result = run(row.arguments, "LD_DEBUG=files");
        EXPECT_EQ(result.status, row.status) << row.arguments << result.output.substr(0, 4000);
        const LoadedFiles files = loadedFiles(result.output);
        startLoadsOnlyTheCLibrary(files);
        EXPECT_TRUE(anyLoaded(files.part, "libQt6Core.so")) << row.arguments << ": no loader record of the part";
        for (const char* library : {"libQt6Widgets.so", "libQt6Gui.so", "libQt6Svg.so"})
            EXPECT_FALSE(anyLoaded(files.part, library)) << row.arguments << " loads " << library;
        // None of them makes a request: libcurl and the TLS library it needs stay unloaded.
        for (const char* library : {"libcurl.so", "libgnutls.so"})
            EXPECT_FALSE(anyLoaded(files.part, library)) << row.arguments << " loads " << library;
    }
    // Without a display the tray application stops once its part has started.
    const ProgramRun tray = run("", "LD_DEBUG=files");
    EXPECT_EQ(tray.status, 1);
    EXPECT_NE(tray.output.find(noDisplay), std::string::npos) << tray.output.substr(0, 4000);
    const LoadedFiles files = loadedFiles(tray.output);
    startLoadsOnlyTheCLibrary(files);
    for (const char* library : {"libQt6Widgets.so", "libQt6Gui.so", "libQt6Svg.so"})
        EXPECT_TRUE(anyLoaded(files.part, library)) << "the tray application doesn't load " << library;
}

// The program's executables are linked as they ship, by the default linker, so the checks of what
// each mode loads check the shipped form. Gold (which links the test programs faster) leaves a note
// of its version in what it links.
TEST_F(EntryPointTest, TheProgramsExecutablesAreLinkedByTheDefaultLinker)
{
    const std::filesystem::path bin = tamblor::testRuntimeDir();
    const std::filesystem::path parts = tamblor::testPartsDir();
    for (const auto& executable : {bin / "tamblor", parts / "tamblor-cli", parts / "tamblor-desktop"}) {
        const std::vector<std::string> sections = test::sectionNames(executable);
        EXPECT_TRUE(std::find(sections.begin(), sections.end(), ".text") != sections.end())
            << executable << " isn't read as an executable";
        EXPECT_TRUE(std::find(sections.begin(), sections.end(), ".note.gnu.gold-version") == sections.end())
            << executable << " is linked by gold";
    }
}

// A copy of the program in a folder of its own, in the program's layout: the start copied into
// bin/, its parts in libexec/tamblor/ linked to the built ones until a test puts another file in a
// part's place.
class ProgramCopyTest : public EntryPointTest {
protected:
    void SetUp() override
    {
        EntryPointTest::SetUp();
        bin = m_root / "bin";
        parts = m_root / "libexec" / "tamblor";
        built = tamblor::testPartsDir();
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(parts);
        std::filesystem::copy_file(std::filesystem::path(tamblor::testRuntimeDir()) / "tamblor", bin / "tamblor");
        for (const char* part : {"tamblor-cli", "tamblor-desktop"})
            std::filesystem::create_symlink(built / part, parts / part);
        start = (bin / "tamblor").string();
    }

    // Puts a copy of the built part with another build's identity in the part's place.
    void makeOtherBuild(const std::string& part) const
    {
        std::string bytes = Files::read(built / part);
        const std::string mark = "tamblor build ";
        std::size_t patched = 0;
        for (auto at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1)) {
            char& digit = bytes[at + mark.size()];
            digit = digit == '0' ? '1' : '0';
            ++patched;
        }
        ASSERT_GT(patched, 0u) << "no build identity in " << part;
        std::filesystem::remove(parts / part);
        Files::writeAtomically(parts / part, bytes);
        std::filesystem::permissions(parts / part, std::filesystem::perms::owner_all);
    }

    std::filesystem::path bin;
    std::filesystem::path parts;
    std::filesystem::path built;
    std::string start;
};

// A part from another build, or a part started on its own, says so and ends with 1; the copy's
// other part still runs.
TEST_F(ProgramCopyTest, APartOfAnotherBuildIsRefused)
{
    makeOtherBuild("tamblor-desktop");
    const std::string desktop = (parts / "tamblor-desktop").string();
    const std::string refused = "Tamblor can't start: " + desktop + " is from another build than " + start
        + "; build or install the whole program again\n";
    for (const std::string& arguments :
        {std::string(), "--render-panel " + (m_root / "panel").string(), std::string("--pill-demo")}) {
        const ProgramRun result = run(arguments, {}, start);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.output, refused) << arguments;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root / "panel"));
    const ProgramRun trial = run("--transcribe", {}, start);
    EXPECT_EQ(trial.status, 2);
    EXPECT_EQ(trial.output, "usage: tamblor --transcribe <audio file> [more files…]\n");

    makeOtherBuild("tamblor-cli");
    const ProgramRun check = run("--check", {}, start);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.output,
        "Tamblor can't start: " + (parts / "tamblor-cli").string() + " is from another build than " + start
            + "; build or install the whole program again\n");

    // Started on its own, a part has no build to compare with.
    const ProgramRun alone = run("--check", {}, (parts / "tamblor-cli").string());
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.output,
        "Tamblor can't start: " + (parts / "tamblor-cli").string() + " is a part of the program; start " + start
            + "\n");

    const std::string log = Files::read(logFile());
    EXPECT_NE(log.find(" [ERROR] " + refused), std::string::npos) << log;
    EXPECT_NE(
        log.find(" [ERROR] Tamblor can't start: " + (parts / "tamblor-cli").string() + " is a part"), std::string::npos)
        << log;
}

// Without its desktop part (or with a file there that isn't a program) the tray application and
// the modes that show windows end with one message, and the other modes still run.
TEST_F(ProgramCopyTest, WithoutItsDesktopPartTheProgramSaysSoAndTheOtherModesStillRun)
{
    const std::string part = (parts / "tamblor-desktop").string();
    struct Row {
        std::optional<std::string> contents; // what stands in the part's place
        std::string reason;
    };
    for (const Row& row : {
             Row{std::nullopt, "No such file or directory"},
             Row{"not a program", "Exec format error"},
         }) {
        std::filesystem::remove(part);
        if (row.contents) {
            Files::writeAtomically(part, *row.contents);
            std::filesystem::permissions(part, std::filesystem::perms::owner_all);
        }
        for (const std::string& arguments :
            {std::string(), "--render-panel " + (m_root / "panel").string(), std::string("--pill-demo")}) {
            const ProgramRun result = run(arguments, {}, start);
            EXPECT_EQ(result.status, 1) << arguments;
            EXPECT_EQ(result.output, "Tamblor can't start " + part + ": " + row.reason + "\n") << arguments;
        }
        const ProgramRun trial = run("--transcribe", {}, start);
        EXPECT_EQ(trial.status, 2);
        EXPECT_EQ(trial.output, "usage: tamblor --transcribe <audio file> [more files…]\n");
    }
}

// The files below a folder, by relative path, in order.
std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// What an install holds: the program, its sounds, the README and docs its usage names, the
// licences (its own, whisper.cpp's, the icons' and the JSON library's), the desktop's menu entry and
// icon.
const std::vector<std::string> installedFiles = {"bin/tamblor", "libexec/tamblor/tamblor-cli",
    "libexec/tamblor/tamblor-desktop", "libexec/tamblor/whisper-cli", "libexec/tamblor/whisper-server",
    "share/applications/tamblor.desktop", "share/doc/tamblor/LICENSE", "share/doc/tamblor/LICENSE.lucide",
    "share/doc/tamblor/LICENSE.nlohmann-json", "share/doc/tamblor/LICENSE.whisper.cpp", "share/doc/tamblor/README.md",
    "share/doc/tamblor/docs/architecture.md", "share/doc/tamblor/docs/behaviour.md",
    "share/doc/tamblor/docs/benchmarks.md", "share/doc/tamblor/docs/build-times.md",
    "share/doc/tamblor/docs/command-line.md", "share/doc/tamblor/docs/panel.md", "share/doc/tamblor/docs/testing.md",
    "share/doc/tamblor/docs/updates.md", "share/icons/hicolor/scalable/apps/tamblor.svg",
    "share/tamblor/sounds/Pop.wav", "share/tamblor/sounds/Tink.wav"};

// Installed into a prefix as users install it, the program runs from there: its start in bin/
// (also through a link on the PATH), its parts and the whisper tools in its private folder, its
// sounds in share/, a valid menu entry for the desktop.
TEST_F(EntryPointTest, InstalledIntoAPrefixTheProgramRunsFromThere)
{
    const auto prefix = m_root / "prefix";
    const std::string installed = test::installBuild(prefix);
    ASSERT_TRUE(installed.ends_with("installed\n")) << installed;
    EXPECT_EQ(filesBelow(prefix), installedFiles);
    const auto docs = prefix / "share" / "doc" / "tamblor";
    EXPECT_TRUE(
        Files::read(docs / "LICENSE").starts_with("MIT License\n\nCopyright (c) 2026 The Tamblor developers\n"));
    EXPECT_TRUE(Files::read(docs / "LICENSE.whisper.cpp")
                    .starts_with("MIT License\n\nCopyright (c) 2023-2026 The ggml authors"));
    EXPECT_TRUE(Files::read(docs / "LICENSE.lucide").starts_with("ISC License\n"));
    EXPECT_TRUE(Files::read(docs / "LICENSE.nlohmann-json")
                    .starts_with("MIT License\n\nCopyright (c) 2013-2022 Niels Lohmann\n"));
    const std::string entry = (prefix / "share" / "applications" / "tamblor.desktop").string();
    EXPECT_EQ(test::commandOutput("desktop-file-validate '" + entry + "' 2>&1 && echo valid"), "valid\n");
    const std::string desktopEntry = Files::read(entry);
    for (const char* line : {"\nExec=tamblor\n", "\nTryExec=tamblor\n", "\nIcon=tamblor\n"})
        EXPECT_NE(desktopEntry.find(line), std::string::npos) << line << desktopEntry;

    const auto path = m_root / "path";
    std::filesystem::create_directories(path);
    std::filesystem::create_symlink(prefix / "bin" / "tamblor", path / "tamblor");
    const std::string tools = (prefix / "libexec" / "tamblor").string();
    for (const auto& start : {prefix / "bin" / "tamblor", path / "tamblor"}) {
        const ProgramRun version = run("--version", {}, start.string());
        EXPECT_EQ(version.status, 0) << start;
        EXPECT_EQ(version.output, "Tamblor " TAMBLOR_VERSION "\n") << start;
        const ProgramRun check = run("--check", {}, start.string());
        EXPECT_EQ(check.status, 0) << start << check.output;
        EXPECT_NE(check.output.find("\nwhisper-cli:   " + tools + "/whisper-cli\n"), std::string::npos)
            << start << check.output;
    }
    const auto folder = m_root / "panel";
    const ProgramRun render = run("--render-panel " + folder.string(), {}, (prefix / "bin" / "tamblor").string());
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_TRUE(std::filesystem::exists(folder / "pill-notch-compare.png")) << render.output;
    const ProgramRun tray = run({}, {}, (prefix / "bin" / "tamblor").string());
    EXPECT_EQ(tray.status, 1);
    EXPECT_EQ(tray.output, noDisplay);
    // A part started on its own names the start to run instead.
    const ProgramRun alone = run("--check", {}, tools + "/tamblor-cli");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.output,
        "Tamblor can't start: " + tools + "/tamblor-cli is a part of the program; start "
            + (prefix / "bin" / "tamblor").string() + "\n");
}

// Moved as a whole after the install, the program finds every file of its own below its new root:
// the whisper tools, a speech model shipped with it, the README its usage names. Nothing is left
// where it was installed.
TEST_F(EntryPointTest, AMovedInstallFindsItsFilesBelowItsNewRoot)
{
    const auto prefix = m_root / "prefix";
    const std::string installed = test::installBuild(prefix);
    ASSERT_TRUE(installed.ends_with("installed\n")) << installed;
    const auto moved = m_root / "elsewhere" / "Tamblor";
    std::filesystem::create_directories(moved.parent_path());
    std::filesystem::rename(prefix, moved);
    const auto models = moved / "share" / "tamblor" / "models";
    std::filesystem::create_directories(models);
    Files::writeAtomically(models / "ggml-small.en-q8_0.bin", "a model shipped with the program");
    EXPECT_EQ(filesBelow(moved).size(), installedFiles.size() + 1);

    const std::string start = (moved / "bin" / "tamblor").string();
    const ProgramRun check = run("--check", {}, start);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("\nwhisper-cli:   " + (moved / "libexec" / "tamblor").string() + "/whisper-cli\n"),
        std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("\nModel:         " + (models / "ggml-small.en-q8_0.bin").string() + " \n"),
        std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("\nTranscription: Local whisper.cpp · small.en-q8_0 (built in)"), std::string::npos)
        << check.output;
    const ProgramRun help = run("--help", {}, start);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.ends_with(
        "More: " + (moved / "share" / "doc" / "tamblor").string() + "/README.md and docs/command-line.md beside it\n"))
        << help.output;
    EXPECT_FALSE(std::filesystem::exists(prefix));
}

// Started through a link (as from a folder on the PATH), the program finds its parts from where the
// file the link points to lies.
TEST_F(EntryPointTest, StartedThroughALinkTheProgramFindsItsDesktopPart)
{
    const auto link = m_root / "tamblor";
    std::filesystem::create_symlink(std::filesystem::path(tamblor::testRuntimeDir()) / "tamblor", link);
    const ProgramRun result = run({}, {}, link.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, noDisplay);
}

} // namespace
