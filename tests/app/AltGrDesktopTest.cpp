// Right Alt as the dictation key where the keyboard layout makes it AltGr (German), with the built
// program in the desktop session: the characters a user types with AltGr into a real editor start
// nothing of a recording but the microphone (no speech server loading a model, no connection, no
// clipboard watch), and a hold is still a dictation that keeps its first words.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "app/ListeningProgramTest.h"
#include "ProcessTable.h"
#include "platform/XTestClient.h"
#include "standins/SpeechRecognizerStandin.h"
#include "support/Files.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::RealApplication;

namespace {

constexpr int rightAlt = 108;
const std::string phrase = "hello world this is a dictation test";

// Counts the times a program file is started: running a file opens it, which inotify reports.
// Other programs of the machine run their own copies, so each count here is this test's program.
class StartCount final {
public:
    explicit StartCount(const std::vector<std::filesystem::path>& files)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const auto& file : files)
            ::inotify_add_watch(m_fd, file.c_str(), IN_OPEN);
    }
    ~StartCount() { ::close(m_fd); }
    StartCount(const StartCount&) = delete;
    StartCount& operator=(const StartCount&) = delete;

    // The starts since the watch began.
    std::size_t count()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                m_opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    std::size_t m_opens = 0;
};

std::string describe(const std::optional<InsertionContext>& context)
{
    if (!context)
        return "no context";
    return '"' + context->before + "\" | \"" + context->after + '"';
}

class AltGrDesktopTest : public ListeningProgramTest {
protected:
    // Waits until the application is in front and the text around its caret reads as expected.
    std::string contextOnce(RealApplication& application, const InsertionContext& expected)
    {
        std::optional<InsertionContext> context;
        eventually(
            [&] {
                const auto front = live->workspace.frontmostApplication();
                if (!front || front->pid != application.pid())
                    return false;
                context = InsertionContext::capture(desktop);
                return context == expected;
            },
            30s);
        return describe(context);
    }
};

TEST_F(AltGrDesktopTest, CharactersTypedWithAltGrStartNoSpeechServerAndOpenNoConnection)
{
    // The remote engine at a stand-in that really listens (so the words depend on what was said);
    // live words run the local whisper tools, from a folder of this test's own.
    test::SpeechRecognizerStandin recognizer({phrase, "please call me back tomorrow"});
    const std::filesystem::path tools = root / "tools";
    std::filesystem::create_directories(tools);
    for (const std::string tool : {"whisper-cli", "whisper-server"})
        std::filesystem::copy_file(std::filesystem::path(testPartsDir()) / tool, tools / tool);
    StartCount whisperStarts({tools / "whisper-cli", tools / "whisper-server"});
    installModel(testModel("altgr-live-words", "Hello from the live words."));
    nlohmann::json settings;
    settings["ui"] = {{"sounds", false}, {"liveText", true}}; // the speaker feeds the microphone
    settings["transcription"]
        = {{"engine", "groq"}, {"fallbackToLocal", false}, {"whisperBinary", (tools / "whisper-cli").string()}};
    settings["cleanup"] = {{"enabled", false}};
    Files::writeAtomically(configFile(), settings.dump(2));
    Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");

    struct UsLayoutAtEnd {
        ~UsLayoutAtEnd() { EXPECT_EQ(std::system("setxkbmap -layout us"), 0); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap -layout de"), 0);
    const std::string base = recognizer.groqBase().substr(0, recognizer.groqBase().find("/openai/"));
    Program tamblor(root, "tamblor", {"TAMBLOR_GROQ_URL=" + base});
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") == 1; }, 20s)) << log();
    RealApplication mousepad = RealApplication::mousepad("");
    ASSERT_EQ(contextOnce(mousepad, {"", ""}), describe(InsertionContext{"", ""})) << "Mousepad not ready";
    const std::size_t startsBefore = whisperStarts.count();
    const std::size_t connectionsBefore = recognizer.connectionCount();

    // Twenty characters typed with AltGr ("@€{[]}²³µ\" twice).
    XTestClient user;
    const std::vector<int> keys{24, 26, 16, 17, 18, 19, 11, 12, 58, 20};
    for (int round = 0; round < 2; ++round) {
        for (const int key : keys) {
            user.key(rightAlt, true);
            user.tap(key);
            user.key(rightAlt, false);
            user.sync();
        }
    }
    const std::string typed = "@€{[]}²³µ\\@€{[]}²³µ\\";
    EXPECT_EQ(contextOnce(mousepad, {typed, ""}), describe(InsertionContext{typed, ""}));
    ASSERT_TRUE(eventually([&] { return logged("Hotkey used in a shortcut") == keys.size() * 2; }, 20s)) << log();
    // The hold threshold goes up to 2 s for the hold below. The program reloads its settings 0.4 s
    // after it sees the file change, on its own clock, whose timers run in the order they fall
    // due: by the time it says so, every press above has passed the moment it would have become
    // a hold.
    settings["holdThresholdMs"] = 2000;
    Files::writeAtomically(configFile(), settings.dump(2));
    ASSERT_TRUE(eventually([&] { return logged("Settings reloaded") == 1; }, 10s)) << log();
    EXPECT_EQ(whisperStarts.count(), startsBefore) << "a whisper tool was started";
    EXPECT_TRUE(test::childrenOf(tamblor.pid(), "whisper-server").empty());
    EXPECT_EQ(recognizer.connectionCount(), connectionsBefore) << "a connection was opened";
    EXPECT_EQ(logged("Include what you copy"), 0u) << log();

    // A hold is a dictation: "hello world this is a" is said before the program takes the press
    // for a hold, and none of it is lost.
    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    const InsertionContext dictated{typed + " " + phrase + " ", ""};
    EXPECT_EQ(contextOnce(mousepad, dictated), describe(dictated)) << log();
    // The live words of the hold ran the whisper tools, and the hold warmed the connection.
    EXPECT_GT(whisperStarts.count(), startsBefore);
    EXPECT_GT(recognizer.connectionCount(), connectionsBefore);
}

} // namespace
