// The built program while another window holds the whole keyboard (an X keyboard grab): its own
// tray menu, opened while a dictation is on its way, and a helper client standing in for a
// password prompt or a terminal's secure keyboard. The dictation is typed once the keyboard is
// free again, never into the menu, and the user's clipboard comes back; a keyboard that stays
// held gets nothing typed, and the dictation waits on the clipboard.
#include "app/FixtureDictationTest.h"
#include "platform/XTestClient.h"
#include "standins/LanguageModelStandin.h"
#include "support/Files.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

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
    ASSERT_EQ(std::system("printf 'the user copy' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(eventually([] { return clipboard() == "the user copy"; }, 5s));
    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 20s)) << "no tray icon";

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(gate->waitForWaiting(1, 90s)) << log();
    const std::size_t windows = viewableWindowsOf(tamblor.pid()).size();
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 3", icon->centerX(), icon->centerY()).c_str()), 0);
    ASSERT_TRUE(eventually([&] { return viewableWindowsOf(tamblor.pid()).size() > windows; }, 10s))
        << "the tray menu did not open";
    gate->release();
    ASSERT_TRUE(eventually([&] { return logged("the text waits for it") == 1; }, 30s)) << log();
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), test::FixtureProcess::quoted(""));

    // The key that closes the menu is the menu's: the dictation carries on.
    XTestClient user;
    user.tap(9); // Escape
    user.sync();
    EXPECT_EQ(fieldOnce(heard + " "), test::FixtureProcess::quoted(heard + " ")) << log();
    EXPECT_EQ(logged("The keyboard is free again"), 1u) << log();
    EXPECT_GE(logged("Esc went to the window that holds the keyboard"), 1u) << log();
    EXPECT_EQ(logged("Esc: cancelled"), 0u) << log();
    EXPECT_TRUE(eventually([] { return clipboard() == "the user copy"; }, 10s)) << clipboard() << log();
}

// A password prompt or a terminal's secure keyboard holds the keyboard past the wait: nothing is
// typed anywhere, and with the inbox off the dictation waits on the clipboard.
TEST_F(HeldKeyboardTest, AKeyboardHeldPastTheWaitGetsNothingTypedAndTheTextIsCopied)
{
    installModel(testModel("held-keyboard", heard));
    writeConfig({{"cleanup", {{"enabled", false}}}, {"inbox", {{"enabled", false}}}});
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();

    XTestClient prompt;
    ASSERT_TRUE(prompt.grabKeyboard(true));
    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    EXPECT_TRUE(eventually([&] { return logged("left on the clipboard, not typed") == 1; }, 90s)) << log();
    EXPECT_TRUE(eventually([] { return clipboard() == heard; }, 10s)) << clipboard();
    prompt.grabKeyboard(false);
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), test::FixtureProcess::quoted(""));
    const auto history = Files::readIfPresent(root / "config" / "history.json").value_or("");
    EXPECT_EQ(history.find(heard), std::string::npos) << "not delivered, not counted: " << history;
}

} // namespace
