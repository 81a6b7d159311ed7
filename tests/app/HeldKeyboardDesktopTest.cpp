// The built program while another window holds the whole keyboard (an X keyboard grab): its own
// tray menu, open while a dictation finishes, and a helper client standing in for a password
// prompt or a terminal's secure keyboard. The dictation is typed once the keyboard is free again,
// never into the menu, and the user's clipboard comes back.
#include "app/FixtureDictationTest.h"
#include "support/Files.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;

std::string clipboard()
{
    return commandOutput("xclip -selection clipboard -o 2>/dev/null");
}

class HeldKeyboardTest : public FixtureDictationTest {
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
};

TEST_F(HeldKeyboardTest, ADictationThatArrivesWhileTheTrayMenuIsOpenIsTypedOnceItCloses)
{
    installModel(testModel("held-keyboard", "Hello from the held keyboard."));
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
    // What the user copied before: it is on the clipboard again once the dictation is in.
    ASSERT_EQ(std::system("printf 'the user copy' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(eventually([] { return clipboard() == "the user copy"; }, 5s));

    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 20s)) << "no tray icon";
    const std::size_t windows = viewableWindowsOf(tamblor.pid()).size();
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 3", icon->centerX(), icon->centerY()).c_str()), 0);
    ASSERT_TRUE(eventually([&] { return viewableWindowsOf(tamblor.pid()).size() > windows; }, 10s))
        << "the tray menu did not open";

    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from the held keyboard")) << log();
    ASSERT_TRUE(eventually([&] { return logged("the text waits for it") == 1; }, 60s)) << log();
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), test::FixtureProcess::quoted(""));

    // The key that closes the menu is the menu's: the dictation carries on.
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    EXPECT_EQ(
        fieldOnce("Hello from the held keyboard. "), test::FixtureProcess::quoted("Hello from the held keyboard. "))
        << log();
    EXPECT_EQ(logged("The keyboard is free again"), 1u) << log();
    EXPECT_GE(logged("Esc went to the window that holds the keyboard"), 1u) << log();
    EXPECT_EQ(logged("Esc: cancelled"), 0u) << log();
    EXPECT_TRUE(eventually([] { return clipboard() == "the user copy"; }, 10s)) << clipboard();
}

// A password prompt or a terminal's secure keyboard holds the keyboard past the wait: the
// dictation is kept in the inbox, not typed anywhere.
TEST_F(HeldKeyboardTest, AKeyboardHeldPastTheWaitKeepsTheDictationInTheInbox)
{
    installModel(testModel("held-keyboard", "Hello from the held keyboard."));
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    Display* prompt = XOpenDisplay(nullptr);
    ASSERT_TRUE(prompt);
    ASSERT_EQ(XGrabKeyboard(prompt, DefaultRootWindow(prompt), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(prompt, False);
    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from the held keyboard")) << log();
    EXPECT_TRUE(eventually([&] { return logged("saved to the Inbox instead of typing") == 1; }, 90s)) << log();
    XUngrabKeyboard(prompt, CurrentTime);
    XCloseDisplay(prompt);
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), test::FixtureProcess::quoted(""));
    const auto inbox = Files::readIfPresent(root / "config" / "inbox.json").value_or("");
    EXPECT_NE(inbox.find("Hello from the held keyboard."), std::string::npos) << inbox;
}

} // namespace
