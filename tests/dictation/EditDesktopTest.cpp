// Edit by voice and a draft's follow-up for real, in the desktop test session: Left Control and
// Right Alt held through XTest while espeak-ng speaks into PulseAudio's virtual microphone; the
// real keyboard monitor, recorder and whisper-server (with a generated model that hears a fixed
// instruction), the selection read and selected again over AT-SPI, the answer of a stand-in
// language model pasted with XTest through the Qt clipboard into the Qt text fixture.
#include "dictation/EditByVoice.h"
#include "dictation/LiveRoad.h"
#include "dictation/RecordingPill.h"

#include "fixtures/text-fixture/FixtureProcess.h"
#include "settings/LogLines.h"
#include "standins/LanguageModelStandin.h"
#include "support/Text.h"

#include "platform/QtEventLoop.h"
#include "TestPaths.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <cstdlib>
#include <unistd.h>

namespace tamblor::test {
namespace {

using ::testing::HasSubstr;

constexpr int xControlL = 37;

class EditDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_PULSE") || !std::getenv("TAMBLOR_TEST_DESKTOP")) {
            GTEST_SKIP() << "needs the desktop test session (tests/desktop/session)";
        }
        testing::ensureQtApplication<QApplication>();
        char pattern[] = "/tmp/tamblor-edit-desktop.XXXXXX";
        folder = ::mkdtemp(pattern);
        road = std::make_unique<LiveRoad>(folder, llm.hosts());
        env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";
        ASSERT_TRUE(road->start(hearing(modelHearing("edit-formal", "Make it formal.")), env)) << road->problem;
        ASSERT_TRUE(road->loadSpeechServer());
    }
    void TearDown() override
    {
        road.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // No sounds (the speaker feeds the microphone), no live words, the local engine hearing the
    // model's phrase, edits through OpenRouter.
    static Config hearing(const std::filesystem::path& model)
    {
        Config config;
        config.ui.sounds = false;
        config.ui.liveText = false;
        config.transcription.engine = "local";
        config.transcription.languageMode = "english";
        config.transcription.whisperBinary = std::string(tamblor::testPartsDir()) + "/whisper-cli";
        config.transcription.localModel = model.string();
        config.transcription.keepLoadedMinutes = 5;
        config.cleanup.provider = "openrouter";
        return config;
    }

    std::string pillShows() const { return RecordingPill::describe(road->pill->model().phase()); }

    LanguageModelStandin llm;
    std::filesystem::path folder;
    std::unique_ptr<LiveRoad> road;
    Env env;
    testing::LogLines log;
};

TEST_F(EditDesktopTest, ReplacesExactlyTheSelectedPartOfALineEdit)
{
    FixtureProcess fixture;
    ASSERT_EQ(fixture.command("set line " + FixtureProcess::quoted("Grüße, teh team \U0001F600 see you")), "ok");
    ASSERT_TRUE(road->focus(fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture.command("select line 7 8"), "ok"); // "teh team", in UTF-16 units
    llm.answer("the whole team");

    ASSERT_TRUE(road->dictate("make it formal", xControlL)) << road->problem;
    const std::string expected = "Grüße, the whole team \U0001F600 see you";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << log.all();
    ASSERT_EQ(llm.requestCount(), 1u);
    EXPECT_EQ(llm.body(0).at("messages").back().at("content"),
        "<selection>\nteh team\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    EXPECT_EQ(pillShows(), "compare: Edited · +75% [pencil]");
}

// A draft written into the multi-line edit is found there; after the user wrote above it, a
// spoken edit with nothing selected selects it again over AT-SPI and rewrites it.
TEST_F(EditDesktopTest, AFollowUpSelectsTheDraftAgainInAMultiLineEdit)
{
    const std::string draft = "Dear team,\nthank you for all your help this week.\n[Name]";
    const std::string formal = "Dear colleagues,\nmany thanks for your support this week.\n[Name]";
    FixtureProcess fixture;
    ASSERT_EQ(fixture.command("set multi " + FixtureProcess::quoted("Hi all,\n")), "ok");
    ASSERT_TRUE(road->focus(fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture.command("select multi 8 0"), "ok");
    road->controller->applySettings(hearing(modelHearing("edit-draft", "Write a thank you note to the team.")), env,
        PersonalDictionary{}, *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
    ASSERT_TRUE(road->loadSpeechServer());
    llm.answer(draft);

    ASSERT_TRUE(road->dictate("write a thank you note to the team", xControlL)) << road->problem;
    EXPECT_EQ(waitForField(fixture, "multi", "Hi all,\n" + draft), FixtureProcess::quoted("Hi all,\n" + draft))
        << log.all();
    EXPECT_EQ(pillShows(), "compare: Written · 1 gap to fill [square.and.pencil]");
    ASSERT_TRUE(testing::runEventsUntil(
        [this] { return road->runner->edits().lastDraft().has_value(); }, std::chrono::seconds(5)));

    // The user writes above the draft; the caret ends up at the end, nothing selected.
    const std::string typed = "Hello!\nHi all,\n" + draft;
    ASSERT_EQ(ask(fixture, "set multi " + FixtureProcess::quoted(typed)), "ok");
    ASSERT_EQ(ask(fixture, "select multi " + std::to_string(Text::utf16Length(typed)) + " 0"), "ok");
    road->controller->applySettings(hearing(modelHearing("edit-formal", "Make it formal.")), env, PersonalDictionary{},
        *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
    ASSERT_TRUE(road->loadSpeechServer());
    llm.answer(formal);
    ASSERT_TRUE(road->dictate("make it formal", xControlL)) << road->problem;
    EXPECT_EQ(waitForField(fixture, "multi", "Hello!\nHi all,\n" + formal),
        FixtureProcess::quoted("Hello!\nHi all,\n" + formal))
        << log.all();
    ASSERT_EQ(llm.requestCount(), 2u);
    EXPECT_EQ(llm.body(1).at("messages").back().at("content"),
        "<selection>\n" + draft + "\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    EXPECT_THAT(pillShows(), HasSubstr("compare: Draft changed · "));
    EXPECT_THAT(log.containing("Draft by voice: changing the last draft"), ::testing::SizeIs(1));
}

} // namespace
} // namespace tamblor::test
