// The dictation key is a lone modifier (Right Alt) that the program only listens to. An
// application that reads its press and release as Alt tapped alone opens its menu bar (Firefox
// with its default preferences, KDE applications), and the paste and every key after it go into
// the menus. The built program in the desktop session, with the Qt fixture recording the key
// events its window gets: the application never sees Right Alt pressed and released with nothing
// between, while typing with AltGr and shortcuts with the key still work.
#include "app/FixtureDictationTest.h"
#include "platform/ChildProcess.h"
#include "platform/XTestClient.h"
#include "support/Files.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
constexpr int keyA = 38;
constexpr int keyQ = 24;
constexpr int keyE = 26;

// The fixture's key log ("+108 +8 -8 -108 …") as entries.
std::vector<std::string> entries(const std::string& keys)
{
    std::vector<std::string> out;
    std::istringstream in(keys);
    for (std::string entry; in >> entry;)
        out.push_back(entry);
    return out;
}

// Whether the log holds a press of the key followed at once by its release.
bool hasLoneTap(const std::string& keys, int keycode)
{
    const auto log = entries(keys);
    const std::string press = "+" + std::to_string(keycode);
    const std::string release = "-" + std::to_string(keycode);
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i].starts_with(press) && log[i + 1].starts_with(release))
            return true;
    }
    return false;
}

class LoneModifierTest : public FixtureDictationTest {
protected:
    void SetUp() override
    {
        FixtureDictationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nlohmann::json settings;
        settings["ui"]["sounds"] = false;
        Files::writeAtomically(configFile(), settings.dump(2));
    }

    std::unique_ptr<Program> startProgram()
    {
        auto program = std::make_unique<Program>(root, "tamblor");
        EXPECT_TRUE(eventually([&] { return logged("Keyboard monitor started") == 1; }, 20s)) << log();
        return program;
    }

    // The key events the fixture's window got since the last call.
    std::string keys() const { return fixture->command("keys").value_or(""); }
};

TEST_F(LoneModifierTest, ADictationNeverReachesTheApplicationAsALoneAltTap)
{
    installModel(testModel("lone-modifier", "Hello from the lone key."));
    const auto tamblor = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    keys(); // what came before

    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from the lone key")) << log();
    EXPECT_EQ(fieldOnce("Hello from the lone key. "), test::FixtureProcess::quoted("Hello from the lone key. "))
        << log();
    const std::string seen = keys();
    EXPECT_NE(seen.find("+108"), std::string::npos) << "the application still sees the key: " << seen;
    EXPECT_FALSE(hasLoneTap(seen, rightAlt)) << seen;

    // The keys typed next go into the field, not into a menu.
    XTestClient user;
    user.tap(keyA);
    user.sync();
    EXPECT_EQ(fieldOnce("Hello from the lone key. a"), test::FixtureProcess::quoted("Hello from the lone key. a"));
}

// Where Right Alt is AltGr it still types its characters, and a shortcut with Right Alt still
// reaches the application with Alt held.
TEST_F(LoneModifierTest, AltGrStillTypesAndShortcutsWithTheKeyStillArrive)
{
    installModel(testModel("lone-modifier", "Hello from the lone key."));
    const auto tamblor = startProgram();
    keys();
    XTestClient user;
    user.key(rightAlt, true);
    user.tap(keyA);
    user.key(rightAlt, false);
    user.sync();
    std::string seen;
    ASSERT_TRUE(eventually(
        [&] {
            seen += " " + keys();
            return seen.find("-108") != std::string::npos;
        },
        10s))
        << seen;
    EXPECT_NE(seen.find("+38A"), std::string::npos) << "Alt+A reached the application: " << seen;
    EXPECT_FALSE(hasLoneTap(seen, rightAlt)) << seen;

    struct UsLayoutAtEnd {
        ~UsLayoutAtEnd() { EXPECT_EQ(std::system("setxkbmap -layout us"), 0); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap -layout de"), 0);
    ASSERT_EQ(fixture->command("set line \"\""), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    user.key(rightAlt, true);
    user.tap(keyQ);
    user.key(rightAlt, false);
    user.sync();
    EXPECT_EQ(fieldOnce("@"), test::FixtureProcess::quoted("@")) << keys();
}

// The windows mapped on the screen (the pill is one) while it watches.
class MapWatch final {
public:
    MapWatch()
        : m_display(XOpenDisplay(nullptr))
    {
        if (m_display) {
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            XSync(m_display, False);
        }
    }
    ~MapWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // The windows mapped since the last call.
    int mapped()
    {
        int count = 0;
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MapNotify)
                ++count;
        }
        return count;
    }

private:
    Display* m_display;
};

// With a layout where Right Alt is AltGr, typing "@" or "€" opens nothing anyone hears or sees: no start
// sound reaches the sound server, no pill is mapped. A press held on is a dictation with both.
TEST_F(LoneModifierTest, AltGrTypesWithoutAStartSoundOrAPill)
{
    nlohmann::json settings;
    settings["ui"]["sounds"] = true;
    Files::writeAtomically(configFile(), settings.dump(2));
    installModel(testModel("lone-modifier", "Hello from the lone key."));
    struct UsLayoutAtEnd {
        ~UsLayoutAtEnd() { EXPECT_EQ(std::system("setxkbmap -layout us"), 0); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap -layout de"), 0);
    const auto tamblor = startProgram();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    const std::filesystem::path events = root / "pulse-events";
    ChildProcess subscribe({"sh", "-c", "exec pactl subscribe > '" + events.string() + "'"});
    const auto newStreams = [&] {
        std::size_t count = 0;
        const std::string text = Files::readIfPresent(events).value_or("");
        for (std::size_t at = text.find("'new' on sink-input"); at != std::string::npos;
             at = text.find("'new' on sink-input", at + 1))
            ++count;
        return count;
    };
    MapWatch windows;
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(events); }, 5s));
    windows.mapped();

    XTestClient user;
    for (const int key : {keyQ, keyE}) {
        user.key(rightAlt, true);
        user.tap(key);
        user.key(rightAlt, false);
        user.sync();
    }
    EXPECT_EQ(fieldOnce("@€"), test::FixtureProcess::quoted("@€")) << keys();
    ASSERT_TRUE(eventually([&] { return logged("Hotkey used in a shortcut") == 2; }, 10s)) << log();
    // The settings file saved again, unchanged in effect: the program reloads it 0.4 s after it
    // sees the change, on its own clock, whose timers run in the order they fall due. By the time
    // it says so, both presses above have passed the moment they would have become holds.
    settings["ui"]["soundVolume"] = 0.4;
    Files::writeAtomically(configFile(), settings.dump(2));
    ASSERT_TRUE(eventually([&] { return logged("Settings reloaded") == 1; }, 10s)) << log();
    EXPECT_EQ(newStreams(), 0u) << Files::readIfPresent(events).value_or("");
    EXPECT_EQ(windows.mapped(), 0) << log() << Files::readIfPresent(events).value_or("");
    EXPECT_EQ(logged("everything but the microphone waits until it is held"), 1u) << "said once per run" << log();

    // Held on, it is a hold: the start sound plays and the pill shows.
    user.key(rightAlt, true);
    user.sync();
    EXPECT_TRUE(eventually([&] { return newStreams() >= 1; }, 10s)) << "no start sound";
    EXPECT_GE(windows.mapped(), 1) << "no pill";
    user.key(rightAlt, false);
    user.sync();
    EXPECT_TRUE(eventually([&] { return logged("Hotkey up after") >= 1; }, 10s)) << log();
}

} // namespace
