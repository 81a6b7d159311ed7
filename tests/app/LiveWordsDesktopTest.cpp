// Live words in the built program: Right Alt held while espeak-ng speaks into the virtual
// microphone, and the pill's words read as a screen reader reads them, over the accessibility bus
// (the pill is a painted window: its accessible description carries its text).
#include "app/FixtureDictationTest.h"
#include "ProcessTable.h"
#include "pill/X11Probe.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
const std::string modelPhrase = "Hello from the test model.";

// The descriptions of a program's windows on the accessibility bus, read with gdbus as another
// process would, so nothing here shares the program's or the test's own AT-SPI connection.
class BusReader {
public:
    BusReader()
    {
        const std::string answer = commandOutput(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress");
        std::smatch found;
        if (std::regex_search(answer, found, std::regex("'([^']+)'")))
            m_address = found[1];
    }

    bool isOpen() const { return !m_address.empty(); }

    std::string describe(int pid)
    {
        std::string out = "address " + m_address + "\nregistry: "
            + call(
                "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren")
            + "\napp " + applicationOf(pid) + "\n";
        if (!m_application.empty())
            out += call(m_application, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren");
        return out;
    }

    // Whether the program with this pid is on the bus (found once, then kept).
    bool findApplication(int pid)
    {
        if (m_application.empty())
            m_application = applicationOf(pid);
        return !m_application.empty();
    }

    // Every non-empty description among the top-level objects of the program with this pid.
    std::vector<std::string> windowDescriptions(int pid)
    {
        std::vector<std::string> descriptions;
        if (!findApplication(pid))
            return descriptions;
        for (const std::string& path : children(m_application, "/org/a11y/atspi/accessible/root")) {
            const std::string answer = call(
                m_application, path, "org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Description");
            const auto from = answer.find("<'");
            const auto to = answer.rfind("'>");
            if (from != std::string::npos && to != std::string::npos && to > from + 2)
                descriptions.push_back(answer.substr(from + 2, to - from - 2));
        }
        return descriptions;
    }

private:
    std::string call(const std::string& destination, const std::string& path, const std::string& method) const
    {
        return commandOutput("gdbus call --address '" + m_address + "' --dest '" + destination + "' --object-path '"
            + path + "' --method " + method + " 2>/dev/null");
    }

    // (bus name, object path) pairs of a GetChildren answer; the paths when `destination` is set.
    std::vector<std::string> children(const std::string& destination, const std::string& path) const
    {
        std::vector<std::string> paths;
        const std::string answer = call(destination, path, "org.a11y.atspi.Accessible.GetChildren");
        const std::regex child("\\('([^']+)', (?:objectpath )?'([^']+)'\\)");
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), child); it != std::sregex_iterator(); ++it)
            paths.push_back((*it)[2]);
        return paths;
    }

    std::string applicationOf(int pid) const
    {
        const std::string answer = call(
            "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren");
        const std::regex child("\\('([^']+)', (?:objectpath )?'([^']+)'\\)");
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), child); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            const std::string owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.GetConnectionUnixProcessID '" + name + "'");
            if (owner.find("uint32 " + std::to_string(pid) + ",") != std::string::npos)
                return name;
        }
        return {};
    }

    std::string m_address;
    std::string m_application;
};

// The running whisper-server processes whose parent is `parent`.
std::vector<int> whisperServersOf(int parent)
{
    return test::childrenOf(parent, "whisper-server");
}

class LiveWordsDesktopTest : public FixtureDictationTest {
protected:
    // The program's tray icon is up and its kept-loaded model warmed.
    void awaitReady(Program& tamblor)
    {
        ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
        ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    }

    // The test model and settings with live words on and the model kept loaded.
    void writeLiveWordsSettings()
    {
        installModel(testModel("live-words", modelPhrase));
        nlohmann::json settings;
        settings["ui"]["sounds"] = false; // the speaker feeds the microphone
        settings["ui"]["liveText"] = true;
        settings["transcription"]["keepLoadedMinutes"] = 10;
        Files::writeAtomically(configFile(), settings.dump(2));
    }

    bool shows(const std::vector<std::string>& descriptions, const std::string& text) const
    {
        for (const std::string& description : descriptions)
            if (description.find(text) != std::string::npos)
                return true;
        return false;
    }

    // With TAMBLOR_TEST_SCREENSHOTS naming a folder, the screen goes there.
    static void keepScreenshot(const std::string& name)
    {
        const char* folder = std::getenv("TAMBLOR_TEST_SCREENSHOTS");
        if (!folder)
            return;
        test::X11Probe probe;
        const QSize size = probe.screenSize();
        probe.image(0, 0, size.width(), size.height())
            .save(QString::fromStdString(std::string(folder) + "/live-words-" + name + ".png"));
    }
};

TEST_F(LiveWordsDesktopTest, ThePillShowsTheWordsWhileTheKeyIsHeldAndNoneAfterItGoesUp)
{
    writeLiveWordsSettings();
    Program tamblor(root, "tamblor");
    ASSERT_NO_FATAL_FAILURE(awaitReady(tamblor));
    BusReader bus;
    ASSERT_TRUE(bus.isOpen());
    // The program is looked up on the bus before the key goes down, so that each look while it
    // is held costs only the reads of its windows.
    ASSERT_TRUE(eventually([&] { return bus.findApplication(tamblor.pid()); }, 10s)) << bus.describe(tamblor.pid());

    // While the key is held: the pill reads "Listening" (looked for from the moment the key goes
    // down: the first words come with the first pass over the audio, about a second later), then
    // the words, and they stay up (a second later, with the key still down, they are still there).
    std::vector<std::string> held;
    std::vector<long> heldAt; // ms after the key went down
    const auto pressed = std::chrono::steady_clock::now();
    const auto look = [&] {
        const auto now = bus.windowDescriptions(tamblor.pid());
        const std::string shown = now.empty() ? std::string() : now.front();
        if (held.empty() || shown != held.back()) {
            held.push_back(shown);
            heldAt.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed)
                    .count());
        }
        return now;
    };
    std::optional<std::chrono::steady_clock::time_point> firstWords;
    const bool wordsShown = voice->dictateUntil(
        rightAlt, "Hello from the test model, spoken while the key is held",
        [&] {
            if (!shows(look(), "Hello from")) {
                firstWords.reset();
                return false;
            }
            if (!firstWords)
                firstWords = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - *firstWords >= 1s;
        },
        20s,
        [&] {
            const auto now = look();
            return shows(now, "Listening") || shows(now, "Hello from");
        });
    if (wordsShown)
        keepScreenshot("held");
    ASSERT_TRUE(wordsShown) << "descriptions seen: " << ::testing::PrintToString(held) << "\n"
                            << bus.describe(tamblor.pid()) << log();
    // No words can show before the first pass has 0.6 s of audio: a pill seen before then must have
    // read "Listening". On a loaded machine the first read of the windows may itself come later
    // than the first words, and then there is nothing to tell.
    const auto firstSeen
        = std::find_if(held.begin(), held.end(), [](const std::string& text) { return !text.empty(); });
    if (firstSeen != held.end() && heldAt[static_cast<std::size_t>(firstSeen - held.begin())] < 600) {
        EXPECT_TRUE(std::find(held.begin(), held.end(), "Listening") != held.end())
            << ::testing::PrintToString(held) << " at " << ::testing::PrintToString(heldAt) << " ms";
    }

    // After key-up: the pill moves on and never shows live words again, and the text lands.
    std::vector<std::string> after;
    bool leftTheWords = false;
    bool wordsCameBack = false;
    eventually(
        [&] {
            const auto now = bus.windowDescriptions(tamblor.pid());
            const std::string shown = now.empty() ? std::string() : now.front();
            if (after.empty() || after.back() != shown)
                after.push_back(shown);
            const bool words = shows(now, "Hello from");
            wordsCameBack = wordsCameBack || (leftTheWords && words);
            leftTheWords = leftTheWords || !words;
            return shown.empty() && test::LiveDesktop::text(*fixture, "line") != "\"\"";
        },
        60s);
    EXPECT_TRUE(leftTheWords) << ::testing::PrintToString(after);
    EXPECT_FALSE(wordsCameBack) << "live words after key-up: " << ::testing::PrintToString(after);
    EXPECT_EQ(fieldOnce(modelPhrase + " "), test::FixtureProcess::quoted(modelPhrase + " ")) << log();
    EXPECT_EQ(logged("Live words stop"), 0u) << log();
}

// A crash or a kill of the program while the words show: the kept-loaded server and the
// recording's live-words server must not run on without it, each holding a model in memory.
TEST_F(LiveWordsDesktopTest, KillingTheProgramWhileTheWordsShowEndsBothOfItsSpeechServers)
{
    writeLiveWordsSettings();
    Program tamblor(root, "tamblor");
    ASSERT_NO_FATAL_FAILURE(awaitReady(tamblor));
    BusReader bus;
    ASSERT_TRUE(bus.isOpen());

    std::vector<int> servers;
    const bool killed = voice->dictateUntil(
        rightAlt, "Hello from the test model, spoken until the program is killed",
        [&] {
            if (!shows(bus.windowDescriptions(tamblor.pid()), "Hello from"))
                return false;
            servers = whisperServersOf(tamblor.pid());
            if (servers.size() < 2)
                return false;
            ::kill(tamblor.pid(), SIGKILL);
            return true;
        },
        20s);
    ASSERT_TRUE(killed) << "servers seen: " << ::testing::PrintToString(servers) << "\n" << log();
    ASSERT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 10s));

    for (const int server : servers) {
        const bool gone = eventually(
            [&] {
                const std::string stat = Files::readIfPresent("/proc/" + std::to_string(server) + "/stat").value_or("");
                const auto close = stat.rfind(')');
                return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
            },
            10s);
        EXPECT_TRUE(gone) << "whisper-server " << server << " outlived the program";
        if (!gone)
            ::kill(server, SIGKILL);
    }
}

} // namespace
