// The built program while another window holds the whole keyboard (an X keyboard grab): its own
// tray menu, opened while a dictation is on its way, and a helper client standing in for a
// password prompt or a terminal's secure keyboard that comes up meanwhile. The dictation is typed
// once the keyboard is free again, never into the menu, and the user's clipboard comes back; the
// Escape that closes the menu is the menu's; a keyboard that stays held gets nothing typed, and
// the dictation waits on the clipboard. A grab the focused application itself held when the
// recording started (a virtual machine's console) gets the text at once.
#include "app/FixtureDictationTest.h"
#include "platform/XTestClient.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "standins/LanguageModelStandin.h"
#include "support/Files.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
const std::string phrase = "Hello from the held keyboard";
const std::string heard = "Hello from the held keyboard.";

std::string clipboard()
{
    return commandOutput("xclip -selection clipboard -o 2>/dev/null");
}

// Asks over and over, on a thread of its own, whether another client holds the keyboard, from
// when it is first seen held: the program's tray menu must keep the keyboard while it is open,
// also when what it shows changes (its status line as a dictation starts waiting for it), for an
// Escape pressed in a moment without the grab would reach the window beneath instead.
class GrabWatch final {
public:
    GrabWatch()
        : m_thread([this] {
            X11KeyboardGrab probe;
            while (!m_stop) {
                const bool held = probe.isHeldElsewhere();
                if (held)
                    m_seen = true;
                else if (m_seen)
                    ++m_lapses;
            }
        })
    {
    }
    ~GrabWatch() { stop(); }
    GrabWatch(const GrabWatch&) = delete;
    GrabWatch& operator=(const GrabWatch&) = delete;

    bool seenHeld() const { return m_seen; }
    // Answers "not held" since the keyboard was first seen held, once stopped.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_lapses;
    }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_seen = false;
    std::atomic<int> m_lapses = 0;
    std::thread m_thread;
};

class HeldKeyboardTest : public FixtureDictationTest {
protected:
    void writeConfig(nlohmann::json settings)
    {
        settings["ui"]["sounds"] = false;
        Files::writeAtomically(configFile(), settings.dump(2));
    }
};

// The menu opens while the dictation is cleaned up (a press of Right Alt closes a Qt menu, so it
// can't be open while the key is held): the text comes out while the menu holds the keyboard.
TEST_F(HeldKeyboardTest, ADictationThatArrivesWhileTheTrayMenuIsOpenIsTypedOnceItCloses)
{
    installModel(testModel("held-keyboard", heard));
    test::LanguageModelStandin provider;
    auto gate = std::make_shared<test::StandinGate>(60s);
    provider.then([gate](const test::StandinRequest&) {
        return test::StandinReply::with(200, test::LanguageModelStandin::chatBody(heard)).heldBy(gate);
    });
    writeConfig({{"cleanup", {{"provider", "ollama"}, {"ollamaURL", provider.baseUrl()}, {"model", "tidy"}}},
        {"output", {{"restoreClipboard", true}}}});
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    // What the user copied before: it is on the clipboard again once the dictation is in ("Keep my
    // clipboard" is on).
    ASSERT_EQ(std::system("printf 'the user copy' | xclip -selection clipboard -i >/dev/null 2>&1"), 0);
    ASSERT_TRUE(eventually([] { return clipboard() == "the user copy"; }, 5s));
    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 20s)) << "no tray icon";

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(gate->waitForWaiting(1, 90s)) << log();
    const std::size_t windows = viewableWindowsOf(tamblor.pid()).size();
    GrabWatch watch;
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 3", icon->centerX(), icon->centerY()).c_str()), 0);
    ASSERT_TRUE(eventually([&] { return viewableWindowsOf(tamblor.pid()).size() > windows; }, 10s))
        << "the tray menu did not open";
    ASSERT_TRUE(eventually([&] { return watch.seenHeld(); }, 10s))
        << "the menu holds no keyboard; the program's windows on screen: " << viewableWindowsOf(tamblor.pid()).size()
        << " (" << windows << " without the menu)\n"
        << log();
    gate->release();
    ASSERT_TRUE(eventually([&] { return logged("the text waits for it") == 1; }, 30s)) << log();
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), test::FixtureProcess::quoted(""));
    // The menu's status line changed to the wait meanwhile, and the menu kept the keyboard.
    ASSERT_TRUE(eventually([&] { return logged("The keyboard is held by another window") == 1; }, 5s));
    EXPECT_EQ(watch.stop(), 0) << "the menu let go of the keyboard while it changed";

    // The key that closes the menu is the menu's, pressed while it held the keyboard: the
    // dictation carries on.
    XTestClient user;
    user.tap(9); // Escape
    user.sync();
    EXPECT_TRUE(eventually([&] { return viewableWindowsOf(tamblor.pid()).size() <= windows; }, 10s))
        << "the menu did not close";
    EXPECT_EQ(fieldOnce(heard + " "), test::FixtureProcess::quoted(heard + " ")) << log();
    EXPECT_EQ(logged("The keyboard is free again"), 1u) << log();
    EXPECT_EQ(logged("Esc went to the window that held the keyboard; the dictation carries on"), 1u) << log();
    EXPECT_EQ(logged("Esc: cancelled"), 0u) << log();
    EXPECT_TRUE(eventually([] { return clipboard() == "the user copy"; }, 10s)) << clipboard() << log();
}

// The user opens the tray menu while the dictation is still on its way ("Tamblor — Transcribing…")
// and closes it with Escape: that Escape was the menu's, and the dictation is typed when it comes.
// An Escape with no menu open still cancels.
TEST_F(HeldKeyboardTest, TheEscapeThatClosesTheTrayMenuMidDictationCancelsNothing)
{
    installModel(testModel("held-keyboard", heard));
    test::LanguageModelStandin provider;
    auto gate = std::make_shared<test::StandinGate>(60s);
    auto nextGate = std::make_shared<test::StandinGate>(60s);
    for (const auto& held : {gate, nextGate}) {
        provider.then([held](const test::StandinRequest&) {
            return test::StandinReply::with(200, test::LanguageModelStandin::chatBody(heard)).heldBy(held);
        });
    }
    writeConfig({{"cleanup", {{"provider", "ollama"}, {"ollamaURL", provider.baseUrl()}, {"model", "tidy"}}}});
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 20s)) << "no tray icon";

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(gate->waitForWaiting(1, 90s)) << log();
    const std::size_t windows = viewableWindowsOf(tamblor.pid()).size();
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 3", icon->centerX(), icon->centerY()).c_str()), 0);
    X11KeyboardGrab someone;
    ASSERT_TRUE(eventually([&] { return viewableWindowsOf(tamblor.pid()).size() > windows; }, 10s))
        << "the tray menu did not open";
    ASSERT_TRUE(eventually([&] { return someone.isHeldElsewhere(); }, 10s)) << "the menu holds no keyboard";
    XTestClient user;
    user.tap(9); // Escape
    user.sync();
    ASSERT_TRUE(eventually([&] { return viewableWindowsOf(tamblor.pid()).size() <= windows; }, 10s))
        << "the menu did not close";
    EXPECT_TRUE(eventually(
        [&] { return logged("Esc went to the window that held the keyboard; the dictation carries on") == 1; }, 10s))
        << log();
    gate->release();
    EXPECT_EQ(fieldOnce(heard + " "), test::FixtureProcess::quoted(heard + " ")) << log();
    EXPECT_EQ(logged("Esc: cancelled"), 0u) << log();

    // The next dictation, and Escape with no menu open: cancelled, nothing typed.
    ASSERT_EQ(fixture->command("set line \"\""), "ok");
    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(nextGate->waitForWaiting(1, 90s)) << log();
    user.tap(9);
    user.sync();
    EXPECT_TRUE(eventually([&] { return logged("Esc: cancelled while processing") == 1; }, 10s)) << log();
    nextGate->release();
    EXPECT_FALSE(
        eventually([&] { return test::LiveDesktop::text(*fixture, "line") != test::FixtureProcess::quoted(""); }, 3s))
        << test::LiveDesktop::text(*fixture, "line");
}

// A password prompt or a terminal's secure keyboard comes up while the dictation is cleaned up and
// holds the keyboard past the wait: nothing is typed anywhere, and with the inbox off the
// dictation waits on the clipboard and in History.
TEST_F(HeldKeyboardTest, AKeyboardHeldPastTheWaitGetsNothingTypedAndTheTextIsCopied)
{
    installModel(testModel("held-keyboard", heard));
    test::LanguageModelStandin provider;
    auto gate = std::make_shared<test::StandinGate>(60s);
    provider.then([gate](const test::StandinRequest&) {
        return test::StandinReply::with(200, test::LanguageModelStandin::chatBody(heard)).heldBy(gate);
    });
    writeConfig({{"cleanup", {{"provider", "ollama"}, {"ollamaURL", provider.baseUrl()}, {"model", "tidy"}}},
        {"inbox", {{"enabled", false}}}});
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(gate->waitForWaiting(1, 90s)) << log();
    XTestClient prompt;
    ASSERT_TRUE(prompt.grabKeyboard(true));
    gate->release();
    EXPECT_TRUE(eventually([&] { return logged("left on the clipboard, not typed") == 1; }, 90s)) << log();
    EXPECT_TRUE(eventually([] { return clipboard() == heard; }, 10s)) << clipboard();
    prompt.grabKeyboard(false);
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), test::FixtureProcess::quoted(""));
    // Counted as a text that typing had to leave on the clipboard is: in History, where it outlives
    // the clipboard.
    EXPECT_TRUE(eventually(
        [&] {
            return Files::readIfPresent(root / "config" / "history.json").value_or("").find(heard) != std::string::npos;
        },
        10s))
        << Files::readIfPresent(root / "config" / "history.json").value_or("(no history.json)");
}

class FocusedGrabTest : public HeldKeyboardTest, public ::testing::WithParamInterface<std::string> {};

// A virtual machine's console or a remote-desktop viewer takes the whole keyboard while it has
// the focus, and keys posted then reach it: the grab it held when the recording started, with the
// focus still on its window, gets the text at once, pasted or typed.
TEST_P(FocusedGrabTest, TheFocusedApplicationsOwnGrabGetsTheTextAtOnce)
{
    installModel(testModel("held-keyboard", heard));
    writeConfig({{"cleanup", {{"enabled", false}}}, {"output", {{"method", GetParam()}}}});
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log() << tamblor.output();

    ASSERT_EQ(fixture->command("grab"), "ok");
    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    EXPECT_EQ(fieldOnce(heard + " "), test::FixtureProcess::quoted(heard + " ")) << log();
    EXPECT_EQ(fixture->command("ungrab"), "ok");
    EXPECT_EQ(logged("The focused window holds the keyboard itself"), 1u) << log();
    EXPECT_EQ(logged("the text waits for it"), 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(Methods,
    FocusedGrabTest,
    ::testing::Values("paste", "type"),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param == "paste" ? "Pasted" : "Typed"; });

} // namespace
