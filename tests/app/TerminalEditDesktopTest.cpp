// Edit by voice and polish in an xterm, with the built program in the desktop session: an xterm
// offers nothing to the accessibility bus, and nothing is highlighted in it, so the selection can't
// be read; Ctrl+C would end the `cat` running in it (SIGINT). The program sends none, whether the
// window's class says "XTerm" or names no terminal at all (the program file says it), and the edit
// ends as one with nothing selected; the `cat` still runs and takes what is typed afterwards.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "platform/XTestClient.h"
#include "standins/LanguageModelStandin.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include "fixtures/text-fixture/Xterm.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::Xterm;

namespace {

// X keycodes of the evdev keymap.
constexpr int rightAlt = 108;
constexpr int leftControl = 37;
constexpr int keyX = 53;

struct TerminalCase {
    const char* name;
    std::vector<std::string> options; // the xterm's
};

void PrintTo(const TerminalCase& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalEditDesktopTest : public WindowManagedProgramTest, public ::testing::WithParamInterface<TerminalCase> {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
        transcriber.route("POST", "/openai/v1/audio/transcriptions", [](const test::StandinRequest&) {
            return test::StandinReply::with(
                200, nlohmann::json{{"text", "Make it formal."}, {"language", "english"}}.dump());
        });
        transcriber.start();
        // A user of a remote service with edits by a language model; no drafts where nothing is
        // selected, so that an edit without a selection ends at once.
        const nlohmann::json settings{{"ui", {{"sounds", false}}},
            {"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}}, {"cleanup", {{"enabled", false}}},
            {"output", {{"draftByVoice", false}}}};
        Files::writeAtomically(configFile(), settings.dump(2));
        Files::writeAtomically(
            root / "config" / ".env", "GROQ_API_KEY=gsk_terminal0123456789\nOPENROUTER_API_KEY=sk-or-terminal0123\n");
    }

    void TearDown() override
    {
        voice.reset();
        WindowManagedProgramTest::TearDown();
    }

    std::unique_ptr<DesktopDictation> voice;
    test::StandinServer transcriber;
    test::LanguageModelStandin model;
};

TEST_P(TerminalEditDesktopTest, AnEditGestureLeavesTheRunningProgramAlone)
{
    Program tamblor(
        root, "tamblor", {"TAMBLOR_GROQ_URL=" + transcriber.baseUrl(), "TAMBLOR_OPENROUTER_URL=" + model.baseUrl()});
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") == 1; }, 30s)) << tamblor.output();
    Xterm xterm(GetParam().options);
    ASSERT_TRUE(eventually([&] { return xterm.ready(); }, 30s)) << "the xterm did not start";
    ASSERT_TRUE(xterm.focus());
    const std::string noCopy = "a terminal gets no Ctrl+C";

    // A spoken edit: Control held with the dictation key.
    XTestClient user;
    user.key(leftControl, true);
    ASSERT_TRUE(voice->dictate(rightAlt, "Make it formal")) << log();
    user.key(leftControl, false);
    user.sync();
    EXPECT_TRUE(eventually([&] { return logged(noCopy) == 1; }, 30s)) << log();

    // A polish: a tap of the dictation key with Control held.
    ASSERT_TRUE(xterm.focus());
    user.key(leftControl, true);
    user.tap(rightAlt);
    user.sync();
    EXPECT_TRUE(eventually([&] { return logged("Polish in ") == 1; }, 10s)) << log();
    user.key(leftControl, false);
    user.sync();
    EXPECT_TRUE(eventually([&] { return logged(noCopy) == 2; }, 30s)) << log();

    EXPECT_EQ(logged("Hotkey with Control: editing the selection"), 2u) << log();
    EXPECT_EQ(logged("asking with Ctrl+C"), 0u) << log();
    EXPECT_EQ(model.requestCount(), 0u) << "an edit was asked for with nothing selected";
    // The `cat` in the xterm still runs, got nothing from the program, and takes what the user
    // types.
    ASSERT_TRUE(xterm.running()) << "the xterm's program ended (SIGINT?)\n" << log();
    EXPECT_EQ(xterm.received(), "");
    ASSERT_TRUE(xterm.focus());
    user.tap(keyX);
    user.sync();
    EXPECT_TRUE(eventually([&] { return xterm.received() == "x"; }, 10s))
        << "the xterm's program took no key: \"" << xterm.received() << "\"";
    EXPECT_TRUE(xterm.running());
}

INSTANTIATE_TEST_SUITE_P(Terminals,
    TerminalEditDesktopTest,
    ::testing::Values(TerminalCase{"Xterm", {}},
        TerminalCase{"XtermWithAClassOfItsOwn", {"-class", "Shellbox", "-name", "shellbox"}}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

} // namespace
