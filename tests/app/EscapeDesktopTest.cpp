// Escape pressed while the dictation key is held, with the built program under Openbox and its
// default key bindings: with Right Alt held on a US layout Escape is Alt+Escape, which Openbox keeps
// for itself (it lowers the window), and the dictation is cancelled all the same: nothing is sent,
// typed or kept. With start sounds on and off, pasting and typing, a German layout (Right Alt is
// AltGr there, and Openbox binds nothing to AltGr+Escape) and Caps Lock made a Control key.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "app/ListeningProgramTest.h"
#include "platform/XTestClient.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "fixtures/text-fixture/Xterm.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::RealApplication;

namespace {

// X keycodes of the evdev keymap.
constexpr int rightAlt = 108;
constexpr int escape = 9;

struct EscapeCase {
    const char* name;
    bool sounds; // ui.sounds
    const char* method; // output.method
    const char* layout; // setxkbmap's arguments
    bool windowManagerActs; // Openbox takes the Escape too (Right Alt is Alt)
};

void PrintTo(const EscapeCase& row, std::ostream* out)
{
    *out << row.name;
}

class EscapeDesktopTest : public ListeningProgramTest, public ::testing::WithParamInterface<EscapeCase> {
protected:
    void SetUp() override
    {
        ListeningProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every recording that reaches the service becomes the same text: a cancelled one that was
        // sent after all shows as a second copy.
        transcriber.route("POST", "/openai/v1/audio/transcriptions", [](const test::StandinRequest&) {
            return test::StandinReply::with(
                200, nlohmann::json{{"text", "Typed after the cancel."}, {"language", "english"}}.dump());
        });
        transcriber.start();
    }

    void TearDown() override
    {
        EXPECT_EQ(std::system("setxkbmap -layout us -option"), 0);
        ListeningProgramTest::TearDown();
    }

    // The document's text while Mousepad is in front with it focused, or none.
    std::optional<std::string> editorText(const RealApplication& editor) const
    {
        const auto front = live->workspace.frontmostApplication();
        if (!front || front->pid != editor.pid())
            return std::nullopt;
        const ElementRef field = FocusedElement::currentTextField(desktop);
        return field ? live->accessibility.value(field) : std::nullopt;
    }

    // Brings Mousepad to the front, as a click on it would; its text then, or none.
    std::optional<std::string> toEditor(const RealApplication& editor)
    {
        std::optional<std::string> text;
        const std::string pid = std::to_string(editor.pid());
        eventually(
            [&] {
                text = editorText(editor);
                if (!text)
                    std::system(("xdotool search --onlyvisible --pid " + pid
                        + " | head -n 1 | xargs -r xdotool windowactivate --sync >/dev/null 2>&1")
                                    .c_str());
                return text.has_value();
            },
            20s);
        return text;
    }

    test::StandinServer transcriber;
};

TEST_P(EscapeDesktopTest, EscapeWithTheKeyHeldCancelsWhateverElseTakesIt)
{
    const EscapeCase& row = GetParam();
    ASSERT_EQ(std::system((std::string("setxkbmap ") + row.layout).c_str()), 0);
    const nlohmann::json settings{{"ui", {{"sounds", row.sounds}}},
        {"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}}, {"cleanup", {{"enabled", false}}},
        {"output", {{"method", row.method}}}};
    Files::writeAtomically(configFile(), settings.dump(2));
    Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_escape0123456789\n");
    Program tamblor(root, "tamblor", {"TAMBLOR_GROQ_URL=" + transcriber.baseUrl()});
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") == 1; }, 30s)) << tamblor.output();
    // An xterm behind Mousepad, which Openbox's Alt+Escape hands the focus to.
    test::Xterm xterm;
    ASSERT_TRUE(eventually([&] { return xterm.ready(); }, 30s)) << "the xterm did not start";
    RealApplication editor = RealApplication::mousepad("");
    ASSERT_EQ(toEditor(editor), "") << "Mousepad not ready";
    // Openbox, started without a configuration of its own, binds Alt+Escape as it ships. Asked
    // once it manages windows, so its keys are taken by then: a grab of ours taken while it still
    // starts would take the key from it.
    XTestClient probe;
    const bool altEscapeFree = probe.grabKey(escape, XTestClient::altMask, true);
    if (altEscapeFree)
        probe.grabKey(escape, XTestClient::altMask, false);
    ASSERT_FALSE(altEscapeFree) << "Openbox doesn't hold Alt+Escape: its default key bindings are not in force";

    // Hold the key, speak, press Escape with the key still down, then let go.
    XTestClient user;
    const std::size_t opened = logged("Mic open: ");
    user.key(rightAlt, true);
    user.sync();
    const bool listening = eventually([&] { return logged("Mic open: ") > opened; }, 10s);
    if (listening) {
        const std::string speak = "paplay --device=vsink '" + voice->speech("Words I take back").string() + "'";
        EXPECT_EQ(std::system(speak.c_str()), 0);
    }
    user.tap(escape);
    user.sync();
    const bool cancelled = eventually([&] { return logged("Esc: cancelled while recording(hold)") == 1; }, 10s);
    user.key(rightAlt, false);
    user.sync();
    ASSERT_TRUE(listening) << "the recording never opened the microphone\n" << log();
    EXPECT_TRUE(cancelled) << "Escape with the key held did not cancel\n" << log();
    // Openbox acted on its Alt+Escape too: it lowered Mousepad and focused the xterm.
    if (row.windowManagerActs) {
        EXPECT_TRUE(eventually([&] { return !editorText(editor); }, 10s))
            << "Openbox did not take the Escape; in front: "
            << commandOutput("xdotool getactivewindow getwindowname 2>&1")
            << commandOutput("xprop -root _NET_ACTIVE_WINDOW _NET_CLIENT_LIST_STACKING 2>&1") << log();
    }

    // The next dictation goes in once the program has done with everything before it: the
    // cancelled one added nothing, neither here nor anywhere else.
    ASSERT_TRUE(toEditor(editor)) << "Mousepad did not come back to the front";
    ASSERT_TRUE(voice->dictate(rightAlt, "The next dictation")) << log();
    std::optional<std::string> now;
    EXPECT_TRUE(eventually([&] { return (now = editorText(editor)) == "Typed after the cancel. "; }, 30s))
        << "Mousepad: " << now.value_or("(can't be read)") << "\n"
        << log();
    EXPECT_EQ(transcriber.requestCount(), 1u) << "the cancelled recording was sent\n" << log();
    EXPECT_EQ(xterm.received(), "") << "something was typed into the xterm";
    EXPECT_EQ(logged("Esc went to the window that held the keyboard"), 0u) << log();
    EXPECT_EQ(Files::readIfPresent(root / "config" / "inbox.json").value_or("").find("Typed"), std::string::npos)
        << "a text went to the inbox";
}

INSTANTIATE_TEST_SUITE_P(Layouts,
    EscapeDesktopTest,
    ::testing::Values(EscapeCase{"UsSoundsOffPasting", false, "paste", "-layout us", true},
        EscapeCase{"UsSoundsOnTyping", true, "type", "-layout us", true},
        EscapeCase{"GermanAltGrSoundsOff", false, "paste", "-layout de", false},
        EscapeCase{"CapsLockAsControlSoundsOn", true, "paste", "-layout us -option ctrl:nocaps", true}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

} // namespace
