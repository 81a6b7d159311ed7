// The built program dictating into real applications started the way a user starts them (no
// accessibility flags, default preferences, a fresh profile): Right Alt held on the X server's
// keyboard while espeak-ng speaks into the virtual microphone, the generated speech model hearing
// a fixed phrase. The text lands at the caret, and the keys typed next still reach the document:
// the application never saw Right Alt tapped alone, so its menu bar did not take the keyboard.
// A context menu the user left open over the document gets none of it, whether it holds the
// keyboard (gedit's) or not (Chromium's): the text is kept as for any window that holds the
// keyboard.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "app/ListeningProgramTest.h"
#include "platform/XTestClient.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "standins/LanguageModelStandin.h"
#include "support/Files.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::RealApplication;

namespace {

constexpr int rightAlt = 108;
constexpr int keyA = 38;

std::string describe(const std::optional<InsertionContext>& context)
{
    if (!context)
        return "no context";
    return '"' + context->before + "\" | \"" + context->after + '"';
}

// How many menus (windows of a menu type) the process shows now, as xprop and xwininfo see them.
std::size_t menusOf(pid_t pid)
{
    std::size_t count = 0;
    std::istringstream children(commandOutput("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(children, line);) {
        const std::size_t start = line.find("0x");
        if (start == std::string::npos || line.find("child") != std::string::npos)
            continue;
        const std::string window = line.substr(start, line.find(' ', start) - start);
        const std::string properties
            = commandOutput("xprop -id " + window + " _NET_WM_PID _NET_WM_WINDOW_TYPE 2>/dev/null");
        if (properties.find("_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n") == std::string::npos
            || properties.find("MENU") == std::string::npos)
            continue;
        if (commandOutput("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos)
            ++count;
    }
    return count;
}

class RealApplicationDictationTest : public ListeningProgramTest {
protected:
    void SetUp() override
    {
        ListeningProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nlohmann::json settings;
        settings["ui"]["sounds"] = false; // the speaker feeds the microphone
        Files::writeAtomically(configFile(), settings.dump(2));
    }

    void writeSettings(nlohmann::json settings) const
    {
        settings["ui"]["sounds"] = false; // the speaker feeds the microphone
        Files::writeAtomically(configFile(), settings.dump(2));
    }

    // The whole text of the focused field, read around its caret.
    std::string wholeText()
    {
        const auto context = InsertionContext::capture(desktop);
        return context ? context->before + context->after : std::string("no context");
    }

    // The program with a model (made once under `name`) that hears `heard`, listening and warmed up.
    std::unique_ptr<Program> startProgram(const std::string& name, const std::string& heard)
    {
        installModel(testModel(name, heard));
        auto program = std::make_unique<Program>(root, "tamblor");
        EXPECT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
        return program;
    }

    // Waits until the application is in front and the caret context reads as expected.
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

// Firefox with its default preferences opens its menu bar on a lone Alt tap; the paste would then
// open a menu and the next keys would act as menu shortcuts.
TEST_F(RealApplicationDictationTest, ADictationLandsInAFirefoxTextareaAndTheNextKeysStillReachIt)
{
    const auto tamblor = startProgram("firefox-dictation", "Hello from Firefox.");
    RealApplication firefox = RealApplication::firefox("textarea", "First. ", 7);
    ASSERT_TRUE(firefox.isRunning());
    ASSERT_EQ(contextOnce(firefox, {"First. ", ""}), describe(InsertionContext{"First. ", ""})) << "Firefox not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from Firefox")) << log();
    const InsertionContext dictated{"First. Hello from Firefox. ", ""};
    EXPECT_EQ(contextOnce(firefox, dictated), describe(dictated)) << log();
    // Firefox builds its accessibility tree when first asked; on a busy machine it may not answer
    // in time, and then the field counts as unknown and the text is pasted all the same. It is
    // never taken for no text field, which would send the dictation to the Inbox.
    EXPECT_EQ(logged("Text target in firefox-esr: textField") + logged("Text target in firefox-esr: unknown"), 1)
        << log();
    EXPECT_EQ(logged("Text target in firefox-esr: noTextField"), 0) << log();

    XTestClient user;
    user.tap(keyA);
    user.sync();
    const InsertionContext typed{"First. Hello from Firefox. a", ""};
    EXPECT_EQ(contextOnce(firefox, typed), describe(typed));
}

// KWrite (KDE, Qt 5) also opens its menu bar on a lone Alt tap, and keeps the keyboard there after
// the paste: typed keys then act as menu shortcuts instead of reaching the document. The document
// is read over the accessibility bus, not saved: the caret sits before its first line, so the
// dictation continues into it (no full stop).
TEST_F(RealApplicationDictationTest, ADictationLandsInAKWriteDocumentAndTheNextKeysStillReachIt)
{
    const auto tamblor = startProgram("kwrite-dictation", "Hello from KWrite.");
    RealApplication kwrite = RealApplication::kwrite(
        "First.\n", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_TRUE(kwrite.isRunning());
    ASSERT_EQ(contextOnce(kwrite, {"", "First.\n"}), describe(InsertionContext{"", "First.\n"})) << "KWrite not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Hello from KWrite")) << log();
    const InsertionContext dictated{"Hello from KWrite ", "First.\n"};
    EXPECT_EQ(contextOnce(kwrite, dictated), describe(dictated)) << log();
    EXPECT_EQ(logged("Text target in kwrite: textField"), 1) << log();

    XTestClient user;
    user.tap(keyA);
    user.sync();
    const InsertionContext typed{"Hello from KWrite a", "First.\n"};
    EXPECT_EQ(contextOnce(kwrite, typed), describe(typed));
}

// Another client takes the whole keyboard while the user speaks and lets go just after the
// dictation has read where its text goes. Mousepad (GTK) tells the accessibility bus that nothing
// has the focus while another client's grab lasts: that reading says nothing about the document,
// so it is read again once the keyboard is free, and the text lands in the document instead of
// the inbox.
TEST_F(RealApplicationDictationTest, AFieldReadWhileAnotherClientHeldTheKeyboardIsReadAgain)
{
    const auto tamblor = startProgram("mousepad-grab", "A quiet day.");
    RealApplication mousepad = RealApplication::mousepad("");
    ASSERT_TRUE(mousepad.isRunning());
    ASSERT_EQ(contextOnce(mousepad, {"", ""}), describe(InsertionContext{"", ""})) << "Mousepad not ready";

    XTestClient prompt;
    ASSERT_TRUE(voice->dictate(rightAlt, "A quiet day", [&] { ASSERT_TRUE(prompt.grabKeyboard(true)); })) << log();
    EXPECT_TRUE(eventually([&] { return logged("Text target in Mousepad:") >= 1; }, 60s)) << log();
    prompt.grabKeyboard(false);
    const InsertionContext dictated{"A quiet day. ", ""};
    EXPECT_EQ(contextOnce(mousepad, dictated), describe(dictated)) << log();
    EXPECT_EQ(logged("saved to the Inbox"), 0u) << log();
    EXPECT_FALSE(std::filesystem::exists(root / "config" / "inbox.json")
        && Files::readIfPresent(root / "config" / "inbox.json").value_or("").find("quiet") != std::string::npos);
}

class OpenMenuDictationTest : public RealApplicationDictationTest, public ::testing::WithParamInterface<std::string> {};

// gedit's context menu holds the keyboard. Left open over the document from before the dictation
// to its text, it would take the keys: "a" would choose Select All and the rest replace the
// document, or the paste would go into the menu. The text waits for the menu as for any window
// that holds the keyboard, and with the inbox off stays on the clipboard; the menu is still open,
// nothing chosen, the document as it was.
TEST_P(OpenMenuDictationTest, AGeditContextMenuOpenFromThePressToTheTextGetsNothing)
{
    writeSettings({{"inbox", {{"enabled", false}}}, {"output", {{"method", GetParam()}}}});
    const auto tamblor = startProgram("gedit-menu", "A quiet day.");
    RealApplication gedit = RealApplication::gedit("First line.");
    ASSERT_TRUE(gedit.isRunning());
    ASSERT_EQ(contextOnce(gedit, {"", "First line."}), describe(InsertionContext{"", "First line."}))
        << "gedit not ready: " << gedit.output();

    X11KeyboardGrab someone;
    const auto geometry = commandOutput("xdotool getactivewindow getwindowgeometry --shell");
    const auto value = [&](const std::string& name) {
        const auto at = geometry.find(name + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + name.size() + 1);
    };
    commandOutput(fmt::format(
        "xdotool mousemove {} {} click 3", value("X") + value("WIDTH") / 2, value("Y") + value("HEIGHT") / 3));
    ASSERT_TRUE(eventually([&] { return menusOf(gedit.pid()) == 1 && someone.isHeldElsewhere(); }, 10s))
        << "the context menu did not open";

    ASSERT_TRUE(voice->dictate(rightAlt, "A quiet day")) << log();
    EXPECT_TRUE(eventually([&] { return logged("left on the clipboard, not typed") == 1; }, 60s)) << log();
    EXPECT_EQ(menusOf(gedit.pid()), 1u) << "the menu closed: something chose in it";
    EXPECT_EQ(commandOutput("xclip -selection clipboard -o 2>/dev/null"), "A quiet day.");
    EXPECT_GE(logged("A menu or pop-up is open over the focused window"), 1u) << log();
    EXPECT_EQ(logged("The focused window holds the keyboard itself"), 0u) << log();

    XTestClient user;
    user.tap(9); // Escape closes the menu
    user.sync();
    EXPECT_TRUE(eventually([&] { return menusOf(gedit.pid()) == 0 && !someone.isHeldElsewhere(); }, 10s));
    std::string text;
    EXPECT_FALSE(eventually(
        [&] {
            text = wholeText();
            return text != "First line.";
        },
        2s))
        << "the document became \"" << text << '"';
}

// Chromium's context menu holds no keyboard at all: Chromium hands it the keys it gets, so a
// paste or typed keys would choose in it. With the inbox on, the text goes there once the wait
// ends; the textarea is as it was.
TEST_F(RealApplicationDictationTest, AChromiumContextMenuOpenFromThePressToTheTextGetsNothing)
{
    const auto tamblor = startProgram("chromium-menu", "A quiet day.");
    RealApplication chromium = RealApplication::chromium("textarea", "First. ", 7);
    ASSERT_TRUE(chromium.isRunning());
    ASSERT_EQ(contextOnce(chromium, {"First. ", ""}), describe(InsertionContext{"First. ", ""}))
        << "Chromium not ready";

    XTestClient user;
    user.chord({50, 76}); // Shift+F10: the context menu at the caret
    user.sync();
    ASSERT_TRUE(eventually([&] { return menusOf(chromium.pid()) == 1; }, 10s)) << "the context menu did not open";
    ASSERT_FALSE(X11KeyboardGrab().isHeldElsewhere()) << "Chromium's menu took the keyboard after all";

    ASSERT_TRUE(voice->dictate(rightAlt, "A quiet day")) << log();
    EXPECT_TRUE(eventually([&] { return logged("saved to the Inbox instead of typing") == 1; }, 60s)) << log();
    EXPECT_EQ(menusOf(chromium.pid()), 1u) << "the menu closed: something chose in it";
    EXPECT_GE(logged("A menu or pop-up is open over the focused window"), 1u) << log();
    const auto inbox = Files::readIfPresent(root / "config" / "inbox.json").value_or("");
    EXPECT_NE(inbox.find("A quiet day."), std::string::npos) << inbox;

    user.tap(9); // Escape closes the menu
    user.sync();
    EXPECT_TRUE(eventually([&] { return menusOf(chromium.pid()) == 0; }, 10s));
    EXPECT_EQ(contextOnce(chromium, {"First. ", ""}), describe(InsertionContext{"First. ", ""}));
}

// The Escape that closes Chromium's context menu comes through the program's own Escape grab, for
// the menu holds no keyboard. Pressed while a dictation is on its way, it is the menu's: the menu
// closes, and the dictation carries on into the textarea.
TEST_F(RealApplicationDictationTest, TheEscapeThatClosesAChromiumMenuMidDictationCancelsNothing)
{
    // Long enough to be cleaned up by the language model, which holds the dictation meanwhile.
    const std::string heard = "A quiet day by the river with friends.";
    test::LanguageModelStandin provider;
    auto gate = std::make_shared<test::StandinGate>(60s);
    provider.then([gate, heard](const test::StandinRequest&) {
        return test::StandinReply::with(200, test::LanguageModelStandin::chatBody(heard)).heldBy(gate);
    });
    writeSettings({{"cleanup", {{"provider", "ollama"}, {"ollamaURL", provider.baseUrl()}, {"model", "tidy"}}}});
    const auto tamblor = startProgram("chromium-escape", heard);
    RealApplication chromium = RealApplication::chromium("textarea", "First. ", 7);
    ASSERT_TRUE(chromium.isRunning());
    ASSERT_EQ(contextOnce(chromium, {"First. ", ""}), describe(InsertionContext{"First. ", ""}))
        << "Chromium not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "A quiet day by the river with friends")) << log();
    ASSERT_TRUE(gate->waitForWaiting(1, 90s)) << "the dictation never reached its cleanup\n" << log();
    XTestClient user;
    user.chord({50, 76}); // Shift+F10: the context menu at the caret
    user.sync();
    ASSERT_TRUE(eventually([&] { return menusOf(chromium.pid()) == 1; }, 10s)) << "the context menu did not open";
    user.tap(9); // Escape
    user.sync();
    EXPECT_TRUE(eventually([&] { return menusOf(chromium.pid()) == 0; }, 10s)) << "the Escape did not close the menu";
    EXPECT_TRUE(eventually(
        [&] { return logged("Esc went to the window that held the keyboard; the dictation carries on") == 1; }, 10s))
        << log();
    gate->release();
    const InsertionContext dictated{"First. " + heard + " ", ""};
    EXPECT_EQ(contextOnce(chromium, dictated), describe(dictated)) << log();
    EXPECT_EQ(logged("Esc: cancelled"), 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(Methods,
    OpenMenuDictationTest,
    ::testing::Values("paste", "type"),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param == "paste" ? "Pasted" : "Typed"; });

} // namespace
