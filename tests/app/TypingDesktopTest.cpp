// The built program typing a dictation (output.method "type") into real applications started the
// way a user starts them, while the user goes on using the keyboard: Right Alt held on the X
// server's keyboard while espeak-ng speaks into the virtual microphone, the generated speech model
// hearing the name of a snippet whose long text is then typed.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "app/ListeningProgramTest.h"
#include "app/TrayMenuHost.h"
#include "platform/XTestClient.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "support/Files.h"
#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "fixtures/text-fixture/Xterm.h"
#include "standins/StandinServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::RealApplication;
using tamblor::test::Xterm;

namespace {

constexpr int rightAlt = 108;
constexpr int leftAlt = 64;
constexpr int leftControl = 37;
constexpr int tab = 23;

// Long enough to be typed for a while, with line breaks and, unless `plain`, characters the
// layout lacks; the Control shortcuts of an editor (Ctrl+Q, Ctrl+S, Ctrl+W, Ctrl+O) are among its
// letters.
std::string longText(bool plain = false)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::string(i % 9 == 4 && !plain ? "Grüße, quiet words " : "so we write ") + std::to_string(i)
            + (i % 8 == 7 ? ".\n" : " ");
    return std::string(Text::trimmed(text));
}

// Gives a window of the process the focus, as a click would.
bool activate(pid_t pid)
{
    return commandOutput("xdotool search --sync --onlyvisible --pid " + std::to_string(pid)
               + " | head -n 1 | xargs -r xdotool windowactivate --sync && echo done")
               .find("done")
        != std::string::npos;
}

// Clicks into the middle of a window of the process, as the user would.
bool clickInto(pid_t pid)
{
    return commandOutput("xdotool search --sync --onlyvisible --pid " + std::to_string(pid)
               + " | head -n 1 | xargs -r -I{} sh -c 'xdotool windowactivate --sync {}; "
                 "xdotool mousemove --window {} 200 150 click 1' && echo done")
               .find("done")
        != std::string::npos;
}

class TypingDesktopTest : public ListeningProgramTest {
protected:
    // The program typing its dictations, with a snippet named `name` that holds `text`; its model
    // (made once under `model`) hears the name.
    std::unique_ptr<Program> startTyping(const std::string& model, const std::string& name, const std::string& text)
    {
        nlohmann::json settings;
        settings["ui"]["sounds"] = false; // the speaker feeds the microphone
        settings["output"]["method"] = "type";
        Files::writeAtomically(configFile(), settings.dump(2));
        nlohmann::json dictionary{{"words", nlohmann::json::array()}, {"replacements", nlohmann::json::array()},
            {"snippets", {{{"name", name}, {"text", text}}}}};
        Files::writeAtomically(root / "config" / "dictionary.json", dictionary.dump(2));
        installModel(testModel(model, name + "."));
        auto program = std::make_unique<Program>(root, "tamblor");
        EXPECT_TRUE(eventually([&] { return logged("Local model warmed up") == 1; }, 60s)) << log();
        return program;
    }

    bool inFront(pid_t pid) const
    {
        const auto front = live->workspace.frontmostApplication();
        return front && front->pid == pid;
    }

    // The focused document's whole text, or none.
    std::optional<std::string> document() const
    {
        const ElementRef field = FocusedElement::currentTextField(desktop);
        return field ? live->accessibility.value(field) : std::nullopt;
    }

    // Waits until the focused document holds more than `characters` characters.
    bool typedBeyond(std::size_t characters) const
    {
        return eventually([&] { return Text::codePointCount(document().value_or("")) > characters; }, 60s);
    }
};

} // namespace

// Control pressed while the text is being typed into Mousepad: each key typed meanwhile would
// have been a shortcut (Ctrl+Q asked to close the editor, Ctrl+S and Ctrl+O opened dialogs).
// Typing waits until Control is up again; the whole text arrives and the editor keeps the focus.
TEST_F(TypingDesktopTest, ControlHeldWhileTypingIntoMousepadSendsNoShortcut)
{
    const std::string text = longText();
    const auto tamblor = startTyping("typing-long-note", "Long note", text);
    RealApplication mousepad = RealApplication::mousepad("");
    ASSERT_TRUE(eventually([&] { return inFront(mousepad.pid()) && document() == ""; }, 30s)) << "Mousepad not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Long note")) << log();
    ASSERT_TRUE(typedBeyond(40)) << log();
    XTestClient user;
    user.key(leftControl, true);
    user.sync();
    // Typing was still under way when Control went down: the run hasn't said it ended, and the
    // editor doesn't hold the whole text.
    EXPECT_EQ(logged("Typed "), 0u) << "typing was over already\n" << log();
    EXPECT_LT(Text::codePointCount(document().value_or("")), Text::codePointCount(text)) << "every key was out already";
    std::this_thread::sleep_for(800ms);
    user.key(leftControl, false);
    user.sync();

    EXPECT_TRUE(eventually([&] { return document() == text + " "; }, 60s)) << document().value_or("no document");
    EXPECT_TRUE(inFront(mousepad.pid()));
    // The run ended with every key typed. Whether the editor showed them by the program's last
    // look is the editor's pace: on a busy machine it may not have yet, and the log says so.
    const std::string typed = "Typed " + std::to_string(Text::codePointCount(text) + 1) + " characters";
    EXPECT_TRUE(eventually([&] { return logged(typed) == 1; }, 10s)) << log();
    EXPECT_EQ(logged("Typing stopped"), 0u) << log();
}

// A layout, and the key that carries a modifier there which the user holds while the text is being
// typed: Right Alt (the dictation key, held for the next dictation) is AltGr on a German layout,
// where each typed letter would come out at its AltGr level (e as €, q as @); Caps Lock made a
// Control key would turn the letters into Mousepad's shortcuts (Ctrl+Q closes it).
struct HeldKey {
    const char* name;
    const char* layout; // setxkbmap's arguments
    int keycode;
};

class LayoutTypingTest : public TypingDesktopTest, public ::testing::WithParamInterface<HeldKey> {
protected:
    void SetUp() override
    {
        TypingDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(std::system((std::string("setxkbmap ") + GetParam().layout).c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(std::system("setxkbmap -layout us -option \"\""), 0);
        TypingDesktopTest::TearDown();
    }
};

void PrintTo(const HeldKey& key, std::ostream* out)
{
    *out << key.name;
}

TEST_P(LayoutTypingTest, AModifierHeldWhileTypingIntoMousepadChangesNoCharacter)
{
    const std::string text = longText();
    const auto tamblor = startTyping("typing-long-note", "Long note", text);
    RealApplication mousepad = RealApplication::mousepad("");
    ASSERT_TRUE(eventually([&] { return inFront(mousepad.pid()) && document() == ""; }, 30s)) << "Mousepad not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Long note")) << log();
    ASSERT_TRUE(typedBeyond(40)) << log();
    XTestClient user;
    user.key(GetParam().keycode, true);
    user.sync();
    // Typing was still under way when the key went down.
    EXPECT_LT(Text::codePointCount(document().value_or("")), Text::codePointCount(text));
    std::this_thread::sleep_for(800ms);
    user.key(GetParam().keycode, false);
    user.sync();

    EXPECT_TRUE(eventually([&] { return document().value_or("").starts_with(text + " "); }, 60s))
        << document().value_or("no document");
    EXPECT_TRUE(inFront(mousepad.pid()));
    EXPECT_EQ(logged("Typing stopped"), 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(Layouts,
    LayoutTypingTest,
    ::testing::Values(HeldKey{"AltGrOnDe", "-layout de", rightAlt},
        HeldKey{"CapsLockAsControl", "-layout us -option ctrl:nocaps", 66}),
    [](const ::testing::TestParamInfo<HeldKey>& info) { return std::string(info.param.name); });

// Alt+Tab to another window while the text is being typed: typing stops, nothing lands in the
// other window, and the rest waits on the clipboard. With plain letters, and with characters the
// layout lacks spread over the text: their keys are bound in one change of the keyboard map before
// the first key (a window manager that binds its keys anew after a change may miss an Alt+Tab
// pressed at that moment, which then reaches the editor), and cleared once the user has let go.
class AltTabTest : public TypingDesktopTest, public ::testing::WithParamInterface<bool> {};

// Plain words, or words where every fifth one holds a character the US layout lacks.
std::string switchText(bool plain)
{
    if (plain)
        return longText(true);
    const std::vector<std::string> missing{"ë", "è", "û", "é", "—", "ï", "😀"};
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::string("so we write ") + (i % 5 == 4 ? missing[(i / 5) % missing.size()] : "") + std::to_string(i)
            + (i % 8 == 7 ? ".\n" : " ");
    return std::string(Text::trimmed(text));
}

TEST_P(AltTabTest, AltTabWhileTypingStopsAndLeavesTheRestOnTheClipboard)
{
    const std::string text = switchText(GetParam());
    const auto tamblor = startTyping("typing-plain-note", "Plain note", text);
    Xterm xterm;
    // The xterm's window may map after its shell has started: in front first, so that it can't
    // come up over the editor.
    ASSERT_TRUE(eventually([&] { return xterm.ready(); }, 30s));
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(eventually([&] { return inFront(xterm.pid()); }, 30s));
    RealApplication mousepad = RealApplication::mousepad("");
    // The window manager may keep the focus on the xterm for a window that maps late: a click
    // into the editor's page, which also gives its text view the focus.
    ASSERT_TRUE(clickInto(mousepad.pid()));
    ASSERT_TRUE(eventually([&] { return inFront(mousepad.pid()) && document() == ""; }, 30s))
        << "Mousepad not ready: in front " << inFront(mousepad.pid()) << ", document " << document().value_or("(none)");

    // The program's typed keys as the X server reports them: the switch comes a few keys into the
    // typing, however slowly the editor's text could be read back meanwhile.
    X11KeyEvents keyboard;
    ASSERT_TRUE(keyboard.canListen());
    const auto typedKeys = std::make_shared<std::atomic<int>>(0);
    const auto tap = keyboard.listen([typedKeys](const KeyEvent& event) {
        if (event.type == KeyEvent::Type::keyDown)
            ++*typedKeys;
    });
    ASSERT_TRUE(voice->dictate(rightAlt, "Plain note")) << log();
    const int beforeTyping = *typedKeys;
    ASSERT_TRUE(eventually([&] { return *typedKeys >= beforeTyping + 150; }, 60s)) << log();
    XTestClient user;
    user.key(leftAlt, true);
    user.tap(tab);
    user.sync();
    // Alt stays down until the window switcher shows, as a person holds it: the window manager
    // holds the keyboard while it cycles. A busy one may get there only after a quick tap's Alt
    // went up, and then waits for a release that already happened.
    std::this_thread::sleep_for(300ms);
    X11KeyboardGrab grabs;
    EXPECT_TRUE(eventually([&] { return grabs.isHeldElsewhere(); }, 20s)) << "the window manager never cycled";
    user.key(leftAlt, false);
    user.sync();

    ASSERT_TRUE(eventually([&] { return logged("Typing stopped: the keyboard focus left the window") == 1; }, 30s))
        << "in front: xterm " << inFront(xterm.pid()) << ", editor " << inFront(mousepad.pid()) << "; keys seen "
        << *typedKeys - beforeTyping << "\n"
        << log();
    EXPECT_TRUE(inFront(xterm.pid()));
    const std::string rest = commandOutput("xclip -o -selection clipboard");
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(xterm.received(), "");
    // What Mousepad got and what waits on the clipboard make the whole text.
    ASSERT_TRUE(activate(mousepad.pid()));
    std::optional<std::string> typed;
    EXPECT_TRUE(eventually(
        [&] {
            typed = inFront(mousepad.pid()) ? document() : std::nullopt;
            return typed && *typed + rest == text + " ";
        },
        10s))
        << (typed ? *typed : "no document") << " + " << rest;
}

INSTANTIATE_TEST_SUITE_P(Texts, AltTabTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "PlainLetters" : "MissingCharacters";
});

// Typing mode sent each line break as Return: the first line of a two-line snippet ran in the
// terminal. They go in as spaces.
TEST_F(TypingDesktopTest, ATwoLineSnippetTypedIntoXtermRunsNothing)
{
    const auto tamblor = startTyping("typing-commands", "Two commands", "echo one\necho two");
    Xterm xterm;
    ASSERT_TRUE(eventually([&] { return xterm.ready(); }, 30s));
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(eventually([&] { return inFront(xterm.pid()); }, 30s));

    ASSERT_TRUE(voice->dictate(rightAlt, "Two commands")) << log();
    EXPECT_TRUE(eventually([&] { return xterm.received() == "echo one echo two "; }, 30s)) << xterm.received();
}

// KWrite drops emoji that arrive as keys, and the log said the dictation was typed: the text is
// pasted there, and the emoji arrive.
TEST_F(TypingDesktopTest, EmojiTypedIntoKWriteArrive)
{
    const auto tamblor = startTyping("typing-greeting", "Greeting", "Done 😀 and 🎉 too");
    RealApplication kwrite
        = RealApplication::kwrite("", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_TRUE(eventually([&] { return inFront(kwrite.pid()) && document() == ""; }, 30s)) << "KWrite not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "Greeting")) << log();
    EXPECT_TRUE(eventually([&] { return document() == "Done 😀 and 🎉 too "; }, 30s)) << document().value_or("none");
    EXPECT_EQ(logged("This editor drops typed emoji; pasting the transcript"), 1u) << log();
}

// A web form's single-line input in Chromium, started as a user starts it (no accessibility flags):
// a line break typed as Return there sends the form. The program switches Chromium's
// accessibility on and reads that the field takes one line: the line break goes in as a space,
// and the form is not sent.
TEST_F(TypingDesktopTest, ALineBreakTypedIntoAWebInputNeverSendsItsForm)
{
    const auto tamblor = startTyping("typing-two-lines", "Two lines", "first line\nsecond line");
    // The window's title tells what the page saw: "ready", then the input's text, or "sent".
    RealApplication chromium = RealApplication::chromiumOn(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>loading</title></head><body>
<form onsubmit="document.title = 'sent'; return false;"><input id="input" type="text"></form>
<script>
const input = document.getElementById("input");
input.addEventListener("input", () => { if (document.title != "sent") document.title = "value:" + input.value; });
input.focus();
document.title = "ready";
</script>
</body></html>
)");
    const auto title = [] { return commandOutput("xdotool getactivewindow getwindowname 2>/dev/null"); };
    ASSERT_TRUE(eventually([&] { return inFront(chromium.pid()) && title().starts_with("ready"); }, 60s))
        << "Chromium not ready: " << title() << "\n"
        << chromium.output();

    ASSERT_TRUE(voice->dictate(rightAlt, "Two lines")) << log();
    EXPECT_TRUE(eventually([&] { return title().starts_with("value:first line second line "); }, 60s))
        << title() << "\n"
        << log();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(title().starts_with("value:first line second line ")) << title();
    EXPECT_EQ(logged("Typed "), 1u) << log();
}

// A line edit whose application is busy while the dictation is transcribed and typed: the
// accessibility answers miss their time limit, and the field's kind can't be read. Return would
// have ended the line there (a chat's input sends its message): the line break goes in as a
// space, no Return is pressed, and the log says why.
TEST_F(TypingDesktopTest, ALineBreakForAFieldWhoseKindCantBeReadIsTypedAsASpace)
{
    const auto tamblor = startTyping("typing-two-lines", "Two lines", "first line\nsecond line");
    test::FixtureProcess fixture;
    ASSERT_TRUE(live->focus(fixture, "line", "AXTextField"));
    fixture.command("keys");

    // Busy from before the key goes up until well after the text is typed.
    ASSERT_TRUE(voice->dictate(rightAlt, "Two lines", [&] { EXPECT_EQ(fixture.command("stall 15000"), "ok"); }))
        << log();
    EXPECT_TRUE(eventually([&] { return logged("Typed ") == 1; }, 60s)) << log();
    EXPECT_EQ(
        logged("The field's kind can't be read: its line breaks are typed as spaces, as Return could send a form"), 1u)
        << log();
    std::string field;
    EXPECT_TRUE(eventually(
        [&] {
            field = test::LiveDesktop::text(fixture, "line");
            return field == test::FixtureProcess::quoted("first line second line ");
        },
        60s))
        << field;
    const std::string keys = fixture.command("keys").value_or("");
    EXPECT_EQ(keys.find("+36"), std::string::npos) << "Return was pressed: " << keys;
}

// The program is asked to quit while a long dictation is being typed (SIGTERM, as at a logout, or
// Quit Tamblor from the tray menu): typing stops, the log says how much of the text went in, and
// the dictation's recording stays kept with its text and that much. Retry Last Recording at the
// next start types only the rest of that text: the editor holds it once, every word of it.
class TypingQuitTest : public TypingDesktopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TypingQuitTest, AQuitMidTypingKeepsHowMuchWasTypedAndTheRetryTypesTheRest)
{
    const bool fromTheMenu = GetParam();
    TrayMenuHost host;
    ASSERT_TRUE(host.start()) << "the session bus or the watcher's name is not available";
    // About two thousand characters, heard by a transcription stand-in; a sentence as the
    // dictation's fitting leaves it, typed as it stands with the space after it.
    std::string said = longText(true) + " " + longText(true) + " " + longText(true) + " " + longText(true);
    said[0] = 'S';
    std::replace(said.begin(), said.end(), '\n', ' '); // a transcript's lines come joined
    // Heard again, the recording would give another text: the retry must type the rest of the first.
    test::StandinServer recognizer;
    auto heard = std::make_shared<std::atomic<int>>(0);
    recognizer.route("POST", "/openai/v1/audio/transcriptions", [said, heard](const test::StandinRequest&) {
        const std::string text = ++*heard == 1 ? said : "Something else entirely.";
        return test::StandinReply::with(200, nlohmann::json{{"text", text}}.dump());
    });
    recognizer.start();
    nlohmann::json settings;
    settings["ui"]["sounds"] = false; // the speaker feeds the microphone
    settings["output"]["method"] = "type";
    settings["transcription"] = {{"engine", "groq"}, {"fallbackToLocal", false}};
    settings["cleanup"]["enabled"] = false;
    Files::writeAtomically(configFile(), settings.dump(2));
    // The key from the environment: the session's keyring may be slow to answer on a busy machine.
    const std::vector<std::string> environment{
        "TAMBLOR_GROQ_URL=" + recognizer.baseUrl(), "GROQ_API_KEY=gsk_testkey0123456789"};
    auto tamblor = std::make_unique<Program>(root, "tamblor", environment);
    const QString item = host.waitForItem(20s);
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    RealApplication mousepad = RealApplication::mousepad("");
    ASSERT_TRUE(eventually([&] { return inFront(mousepad.pid()) && document() == ""; }, 30s)) << "Mousepad not ready";

    ASSERT_TRUE(voice->dictate(rightAlt, "hello world this is a dictation test")) << log();
    ASSERT_TRUE(typedBeyond(40)) << log();
    if (fromTheMenu) {
        ASSERT_TRUE(host.choose(
            item, "Quit Tamblor", [&] { return tamblor->status().has_value(); }, 30s))
            << log();
    } else {
        ::kill(tamblor->pid(), SIGTERM);
    }
    ASSERT_TRUE(eventually([&] { return tamblor->status().has_value(); }, 30s)) << log();
    EXPECT_EQ(tamblor->status(), 0) << tamblor->output();

    const std::string whole = said + " ";
    const std::size_t total = Text::codePointCount(whole);
    ASSERT_EQ(logged("Quit while typing: "), 1u) << log();
    const std::string all = log();
    const std::string line = all.substr(all.find("Quit while typing: "));
    std::size_t typed = 0;
    std::size_t of = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "Quit while typing: %zu of %zu characters typed", &typed, &of), 2) << line;
    ASSERT_EQ(of, total) << "the text typed isn't the one heard";
    EXPECT_GT(typed, 40u);
    ASSERT_LT(typed, total);
    // The editor got exactly what the log says went in.
    const std::string start = Text::toUtf8(Text::toCodePoints(whole).substr(0, typed));
    EXPECT_TRUE(eventually([&] { return document() == start; }, 20s)) << document().value_or("no document");
    EXPECT_EQ(logged("Kept the recording of the undelivered dictation"), 1u) << log();
    EXPECT_EQ(logged("Kept with the recording how much of its text was typed (" + std::to_string(typed) + " of "
                  + std::to_string(total) + " characters): Retry Last Recording types the rest"),
        1u)
        << log();

    tamblor.reset();
    // Registered anew: the first copy's item may still be listed.
    const auto items = host.standin().items().size();
    auto again = std::make_unique<Program>(root, "tamblor-again", environment);
    ASSERT_TRUE(pumpUntil([&] { return host.standin().items().size() > items; }, 20s)) << again->output();
    const QString itemAgain = host.standin().items().back();
    ASSERT_TRUE(eventually(
        [&] { return logged("Restored the recording of a dictation not delivered before the last quit") == 1; }, 30s))
        << log();
    ASSERT_TRUE(inFront(mousepad.pid()));
    ASSERT_TRUE(host.choose(
        itemAgain, "Retry Last Recording", [&] { return logged("Retrying last recording") == 1; }, 60s))
        << log();
    // Each word once: the whole text, nothing of it twice (two thousand keys take a while on a
    // busy machine).
    EXPECT_TRUE(eventually([&] { return document() == whole; }, 180s)) << document().value_or("no document") << "\n"
                                                                       << log();
    EXPECT_EQ(logged("Its text went in only in part before the quit (" + std::to_string(typed) + " of "
                  + std::to_string(total) + " characters): typing the rest (" + std::to_string(total - typed)
                  + "), nothing transcribed again"),
        1u)
        << log();
    EXPECT_EQ(recognizer.requestCount(), 1u) << "the retry transcribed";
    EXPECT_TRUE(eventually([&] { return logged("Typed " + std::to_string(total - typed) + " characters") == 1; }, 10s))
        << log();
}

INSTANTIATE_TEST_SUITE_P(Quits,
    TypingQuitTest,
    ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "FromTheMenu" : "SIGTERM"); });
