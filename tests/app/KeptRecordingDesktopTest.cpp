// The built program stopped while two dictations are on their way (the first being transcribed,
// the second waiting for it), or a note, by SIGTERM or SIGKILL: the next start offers both in the
// tray menu, the older first, and "Retry Last Recording" chosen twice types each one's text into
// the Qt fixture's field; the note comes back as "Retry Note Recording", into the Inbox. The
// transcription service is a stand-in that holds the first request.
#include "app/FixtureDictationTest.h"
#include "platform/XTestClient.h"
#include "recognition/SpeechPlaces.h"
#include "standins/StandinServer.h"
#include "standins/StatusNotifierStandin.h"
#include "support/Files.h"
#include "Polling.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
constexpr int rightControl = 105;
const std::string firstWords = "please call me back tomorrow";
const std::string secondWords = "and bring the blue folder";

// Runs the test's own D-Bus objects while waiting for another program.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(
        done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, 10ms);
}

// The audio files in the temporary folder the program uses (the test runs in its environment).
std::vector<std::string> audioLeft()
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SpeechPlaces::privateTempDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".wav"))
            found.push_back(name);
    }
    return found;
}

class KeptRecordingDesktopTest : public FixtureDictationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        FixtureDictationTest::SetUp();
        if (IsSkipped())
            return;
        static int argc = 1;
        static char name[] = "kept-recording-desktop-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        standin = std::make_unique<test::StatusNotifierStandin>();
        ASSERT_TRUE(standin->start()) << "the session bus or the watcher's name is not available";
        // Each request hears the next text (the last one again when they run out); the first is held.
        recognizer.route("POST", "/openai/v1/audio/transcriptions", [this](const test::StandinRequest&) {
            const auto request = static_cast<std::size_t>(++requests);
            auto reply = test::StandinReply::with(
                200, nlohmann::json{{"text", heard[std::min(request, heard.size()) - 1]}}.dump());
            if (request == 1)
                reply.heldBy(gate);
            return reply;
        });
        recognizer.start();
        const nlohmann::json settings = {{"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}},
            {"cleanup", {{"enabled", false}}}, {"ui", {{"sounds", false}}}};
        Files::writeAtomically(configFile(), settings.dump(2));
        Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");
    }

    void TearDown() override
    {
        gate->release();
        recognizer.stop();
        standin.reset();
        FixtureDictationTest::TearDown();
    }

    std::unique_ptr<Program> startProgram()
    {
        // Registered anew: the killed copy's item may still be listed.
        const auto before = standin->items().size();
        auto program = std::make_unique<Program>(
            root, "tamblor", std::vector<std::string>{"TAMBLOR_GROQ_URL=" + recognizer.baseUrl()});
        EXPECT_TRUE(pumpUntil([&] { return standin->items().size() > before; }, 20s)) << program->output();
        return program;
    }

    // The recordings kept in the state folder, oldest first.
    std::vector<std::filesystem::path> kept() const
    {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root / "state" / "tamblor", error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("kept-recording") && name.ends_with(".wav"))
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Chooses "Retry Last Recording" (or "Retry Note Recording") in the tray menu (the menu may be
    // rebuilt between a read and a click: it is read and clicked again until the retry starts).
    bool retryFromTheMenu(bool note = false)
    {
        const QString item = standin->items().back();
        const std::string label = note ? "Retry Note Recording (" : "Retry Last Recording (";
        const std::string started = note ? "Retrying the note that failed" : "Retrying last recording";
        const std::size_t before = logged(started);
        return pumpUntil(
            [&] {
                // As a panel opens it: the program brings the menu up to date first.
                standin->aboutToShow(item);
                for (const auto& entry : standin->readMenu(item)) {
                    if (entry.label.starts_with(label) && entry.enabled)
                        standin->click(item, entry.id);
                }
                return pumpUntil([&] { return logged(started) > before; }, 1s);
            },
            20s);
    }

    // The inbox as saved, or nothing.
    std::string inboxFile() const
    {
        return Files::readIfPresent(root / "config" / "inbox.json").value_or("(no inbox.json)");
    }

    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<test::StatusNotifierStandin> standin;
    test::StandinServer recognizer;
    std::shared_ptr<test::StandinGate> gate = std::make_shared<test::StandinGate>(120s);
    std::atomic<int> requests = 0;
    // Set before the program starts.
    std::vector<std::string> heard = {"too late", firstWords, secondWords};
};

TEST_P(KeptRecordingDesktopTest, RetryAtTheNextStartDeliversEachDictationAndNoAudioStays)
{
    const int signal = GetParam();
    {
        auto first = startProgram();
        ASSERT_TRUE(voice->dictate(rightAlt, "hello world this is a dictation test")) << log();
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }, 20s)) << log();
        ASSERT_TRUE(voice->dictate(rightAlt, "scratch that")) << log();
        ASSERT_TRUE(pumpUntil([&] { return kept().size() == 2; }, 10s)) << log();
        ::kill(first->pid(), signal);
        // Quitting ends the transfer of the recording, which the stand-in holds open and never
        // answers: the program exits while the stand-in still holds the request.
        ASSERT_TRUE(pumpUntil([&] { return first->status().has_value(); }, 20s)) << log() << first->output();
        EXPECT_FALSE(gate->isReleased());
        if (signal == SIGTERM) {
            EXPECT_EQ(logged("Quitting (SIGTERM)"), 1u) << log();
            EXPECT_EQ(first->status(), 0) << first->output();
        }
    }
    ASSERT_EQ(kept().size(), 2u) << log();
    for (const auto& file : kept()) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    if (signal == SIGTERM) {
        EXPECT_EQ(logged("[INFO] Kept the recordings of 2 undelivered dictations ("), 1u) << log();
    }
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "the cut-off dictations typed nothing";
    if (signal == SIGKILL) {
        EXPECT_FALSE(audioLeft().empty()) << "the killed run left no temporary audio: the sweep below shows nothing";
    }

    auto second = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return logged("Restored the recordings of 2 dictations not delivered") == 1; }, 20s))
        << log();
    EXPECT_EQ(audioLeft(), std::vector<std::string>{});

    // Chosen in the tray menu, each retry types its words into the focused field, the older first.
    ASSERT_TRUE(retryFromTheMenu()) << log();
    EXPECT_EQ(fieldOnce(firstWords + " "), test::FixtureProcess::quoted(firstWords + " ")) << log();
    EXPECT_TRUE(pumpUntil([&] { return kept().size() == 1; }, 10s)) << "delivered, yet kept";
    ASSERT_TRUE(retryFromTheMenu()) << log();
    const std::string both = firstWords + " " + secondWords + " ";
    EXPECT_EQ(fieldOnce(both), test::FixtureProcess::quoted(both)) << log();
    EXPECT_TRUE(pumpUntil([&] { return kept().empty(); }, 10s)) << "delivered, yet kept";
    EXPECT_EQ(requests.load(), 3);

    ::kill(second->pid(), SIGTERM);
    ASSERT_TRUE(pumpUntil([&] { return second->status().has_value(); }, 20s)) << log();
    EXPECT_EQ(second->status(), 0) << second->output();
    EXPECT_EQ(audioLeft(), std::vector<std::string>{});
    EXPECT_TRUE(kept().empty());
}

// A note made with the note key is on its way (its transcription held by the stand-in) when the
// program is stopped: the next start offers its recording in the tray menu as a note's, and its
// retry saves it as a note in the Inbox, typing nothing.
TEST_P(KeptRecordingDesktopTest, ANoteOnItsWayIsOfferedAtTheNextStartAsANote)
{
    const int signal = GetParam();
    heard = {"too late", "Buy the blue folder."};
    {
        auto first = startProgram();
        ASSERT_TRUE(voice->dictate(rightControl, "buy the blue folder")) << log();
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }, 20s)) << log();
        ASSERT_TRUE(pumpUntil([&] { return kept().size() == 1; }, 10s)) << log();
        ::kill(first->pid(), signal);
        ASSERT_TRUE(pumpUntil([&] { return first->status().has_value(); }, 20s)) << log() << first->output();
        if (signal == SIGTERM) {
            EXPECT_EQ(logged("[INFO] Kept the recording of the unsaved note ("), 1u) << log();
        }
    }
    ASSERT_EQ(kept().size(), 1u) << log();

    auto second = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return logged("Restored the recording of a note not saved") == 1; }, 20s)) << log();
    EXPECT_EQ(logged("Restored the recording of a dictation"), 0u) << log();
    ASSERT_TRUE(retryFromTheMenu(true)) << log();
    EXPECT_TRUE(pumpUntil([&] { return inboxFile().find("Buy the blue folder.") != std::string::npos; }, 20s))
        << inboxFile() << log();
    EXPECT_TRUE(pumpUntil([&] { return kept().empty(); }, 10s)) << "saved, yet kept";
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "a note types nothing";
    EXPECT_EQ(requests.load(), 2);
}

// The settings folder on a small disk of its own that fills up while a dictation is transcribed:
// a note caught in the Inbox can't be written, and the program is stopped (SIGKILL, or SIGTERM
// while the disk is still full). Once there is room again, the next start offers the recording and
// its retry writes the note into the Inbox.
class FullDiskDesktopTest : public KeptRecordingDesktopTest {
protected:
    void SetUp() override
    {
        KeptRecordingDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings = root / "config";
        const std::string config = Files::read(settings / "config.json");
        const std::string keys = Files::read(settings / ".env");
        if (::mount("tmpfs", settings.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            GTEST_SKIP() << "a disk of its own for the settings needs the right to mount: " << std::strerror(errno);
        mounted = true;
        std::filesystem::create_directories(settings / "models");
        Files::writeAtomically(settings / "config.json", config);
        Files::writeAtomically(settings / ".env", keys);
    }

    void TearDown() override
    {
        if (mounted) {
            EXPECT_EQ(::umount2(settings.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        KeptRecordingDesktopTest::TearDown();
    }

    // Fills the settings disk to the last byte.
    void fill() const
    {
        const int fd = ::open((settings / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {}
        ::write(fd, block.data(), 1);
        while (::write(fd, block.data(), 1) > 0) {}
        ::close(fd);
    }

    std::filesystem::path settings;
    bool mounted = false;
};

TEST_P(FullDiskDesktopTest, ANoteCaughtInAnInboxThatCantBeWrittenIsOfferedAtTheNextStart)
{
    const int signal = GetParam();
    heard = {"Note to self, buy the blue folder."};
    {
        auto first = startProgram();
        ASSERT_TRUE(voice->dictate(rightAlt, "note to self buy the blue folder")) << log();
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }, 20s)) << log();
        ASSERT_TRUE(pumpUntil([&] { return kept().size() == 1; }, 10s)) << log();
        fill();
        gate->release();
        ASSERT_TRUE(pumpUntil([&] { return logged("The Inbox couldn't be saved") == 1; }, 20s)) << log();
        EXPECT_EQ(logged("[ERROR] Couldn't save inbox.json: Couldn't write "), 1u) << log();
        EXPECT_EQ(kept().size(), 1u) << "the note lives only in memory: its recording must stay";
        ::kill(first->pid(), signal);
        ASSERT_TRUE(pumpUntil([&] { return first->status().has_value(); }, 20s)) << log() << first->output();
        if (signal == SIGTERM) {
            EXPECT_EQ(logged("[INFO] Kept the recording of the undelivered dictation ("), 1u) << log();
        }
    }
    ASSERT_EQ(kept().size(), 1u) << log();
    EXPECT_FALSE(std::filesystem::exists(settings / "inbox.json"));
    std::filesystem::remove(settings / "filler");

    auto second = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return logged("Restored the recording of a dictation not delivered") == 1; }, 20s))
        << log();
    ASSERT_TRUE(retryFromTheMenu()) << log();
    // The first run never said that it was saved.
    ASSERT_TRUE(pumpUntil([&] { return logged("Note saved (1 notes)") == 1; }, 20s)) << log();
    EXPECT_EQ(logged("Note added to the Inbox, not saved yet (1 notes)"), 1u) << log();
    EXPECT_NE(Files::readIfPresent(settings / "inbox.json").value_or("").find("blue folder"), std::string::npos)
        << Files::readIfPresent(settings / "inbox.json").value_or("(no inbox.json)") << log();
    EXPECT_TRUE(pumpUntil([&] { return kept().empty(); }, 10s)) << "written, yet kept";
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "a note types nothing";
}

// Another window (a password prompt, say) takes the whole keyboard while the dictation is
// transcribed and keeps it past the wait, so the text is caught in the Inbox, which the full disk
// can't take. The program is stopped; once the keyboard is free and the disk has room again, the
// next start offers the recording and its retry types the words into the focused field.
TEST_P(FullDiskDesktopTest, ADictationCaughtInTheInboxWhileTheKeyboardWasHeldIsOfferedAtTheNextStart)
{
    const int signal = GetParam();
    heard = {"Please call me back tomorrow."};
    {
        auto first = startProgram();
        ASSERT_TRUE(voice->dictate(rightAlt, firstWords)) << log();
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }, 20s)) << log();
        ASSERT_TRUE(pumpUntil([&] { return kept().size() == 1; }, 10s)) << log();
        XTestClient prompt;
        ASSERT_TRUE(prompt.grabKeyboard(true));
        fill();
        gate->release();
        ASSERT_TRUE(pumpUntil(
            [&] {
                return logged("The keyboard was still held by another window and the Inbox couldn't be saved") == 1;
            },
            60s))
            << log();
        EXPECT_EQ(logged("[ERROR] Couldn't save inbox.json: Couldn't write "), 1u) << log();
        EXPECT_EQ(kept().size(), 1u) << "the dictation lives only in memory: its recording must stay";
        ::kill(first->pid(), signal);
        ASSERT_TRUE(pumpUntil([&] { return first->status().has_value(); }, 20s)) << log() << first->output();
        prompt.grabKeyboard(false);
        if (signal == SIGTERM) {
            EXPECT_EQ(logged("[INFO] Kept the recording of the undelivered dictation ("), 1u) << log();
        }
    }
    ASSERT_EQ(kept().size(), 1u) << log();
    EXPECT_FALSE(std::filesystem::exists(settings / "inbox.json"));
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "nothing typed while the keyboard was held";
    std::filesystem::remove(settings / "filler");

    auto second = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return logged("Restored the recording of a dictation not delivered") == 1; }, 20s))
        << log();
    ASSERT_TRUE(retryFromTheMenu()) << log();
    const std::string typed = heard.front() + " ";
    EXPECT_EQ(fieldOnce(typed), test::FixtureProcess::quoted(typed)) << log();
    EXPECT_TRUE(pumpUntil([&] { return kept().empty(); }, 10s)) << "delivered, yet kept";
}

// The same with the note key: the note can't be written, and says so ("Note not saved", and why in
// the log). Stopped, the program leaves the note's recording; once there is room again the next
// start offers it as a note's, and its retry writes the note into the Inbox.
TEST_P(FullDiskDesktopTest, ANoteMadeWithTheNoteKeyThatCantBeWrittenIsOfferedAtTheNextStart)
{
    const int signal = GetParam();
    heard = {"Buy the blue folder."};
    {
        auto first = startProgram();
        ASSERT_TRUE(voice->dictate(rightControl, "buy the blue folder")) << log();
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }, 20s)) << log();
        ASSERT_TRUE(pumpUntil([&] { return kept().size() == 1; }, 10s)) << log();
        fill();
        gate->release();
        ASSERT_TRUE(pumpUntil([&] { return logged("[ERROR] Note not saved: Couldn't write ") == 1; }, 20s)) << log();
        EXPECT_EQ(logged("No space left on device; the Inbox keeps it and writes it again by itself, and its "
                         "recording stays until then"),
            1u)
            << log();
        EXPECT_EQ(logged("Note saved ("), 0u) << log();
        EXPECT_EQ(kept().size(), 1u) << "the note lives only in memory: its recording must stay";
        ::kill(first->pid(), signal);
        ASSERT_TRUE(pumpUntil([&] { return first->status().has_value(); }, 20s)) << log() << first->output();
        if (signal == SIGTERM) {
            EXPECT_EQ(logged("[INFO] Kept the recording of the unsaved note ("), 1u) << log();
        }
    }
    ASSERT_EQ(kept().size(), 1u) << log();
    EXPECT_FALSE(std::filesystem::exists(settings / "inbox.json"));
    std::filesystem::remove(settings / "filler");

    auto second = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return logged("Restored the recording of a note not saved") == 1; }, 20s)) << log();
    ASSERT_TRUE(retryFromTheMenu(true)) << log();
    ASSERT_TRUE(pumpUntil([&] { return logged("Note saved (1 notes)") == 1; }, 20s)) << log();
    EXPECT_NE(inboxFile().find("Buy the blue folder."), std::string::npos) << inboxFile() << log();
    EXPECT_TRUE(pumpUntil([&] { return kept().empty(); }, 10s)) << "written, yet kept";
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "a note types nothing";
}

INSTANTIATE_TEST_SUITE_P(Signals,
    FullDiskDesktopTest,
    ::testing::Values(SIGTERM, SIGKILL),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
    });

INSTANTIATE_TEST_SUITE_P(Signals,
    KeptRecordingDesktopTest,
    ::testing::Values(SIGTERM, SIGKILL),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
    });

} // namespace
