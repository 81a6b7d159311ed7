// Edit by voice and a draft's follow-up against the Qt text fixture on the test session's X
// server: the selection read and selected again over AT-SPI, the answer pasted with XTest through
// the Qt clipboard, the instruction heard by the real whisper-cli with a generated model, and the
// language model as a stand-in on 127.0.0.1.
#include "dictation/EditByVoice.h"
#include "dictation/LiveProgram.h"

#include "settings/LogLines.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <future>
#include <iostream>

namespace tamblor::test {
namespace {

class EditDesktopTest : public LiveDesktopTest {
protected:
    void SetUp() override
    {
        LiveDesktopTest::SetUp();
        if (!live) {
            return;
        }
        program = std::make_unique<LiveProgram>(*live);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << log.all();
        }
        program.reset();
    }

    // The field's text as the fixture reports it. Asked from another thread while the program's
    // main loop runs: a paste makes the fixture ask the program for the clipboard first.
    std::string textOf(const std::string& field)
    {
        auto answer = std::async(std::launch::async, [this, field] { return LiveDesktop::text(*fixture, field); });
        program->runUntil([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    void expectText(const std::string& field, const std::string& expected)
    {
        const std::string quoted = FixtureProcess::quoted(expected);
        FixtureProcess::waitFor([&] { return textOf(field) == quoted; });
        EXPECT_EQ(textOf(field), quoted);
    }

    testing::LogLines log;

    std::unique_ptr<LiveProgram> program;
};

TEST_F(EditDesktopTest, ReplacesExactlyTheSelectedPartOfALineEdit)
{
    program->hear(modelHearing("formal", "Make it formal."));
    program->llm.answer("the whole team");
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Grüße, teh team \U0001F600 see you")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 7 8"), "ok"); // "teh team", in UTF-16 units

    ASSERT_TRUE(program->edit(toneSecond())) << program->pill.current();
    expectText("line", "Grüße, the whole team \U0001F600 see you");
    ASSERT_EQ(program->llm.requestCount(), 1u);
    const nlohmann::json body = program->llm.body(0);
    EXPECT_EQ(body.at("messages").back().at("content"),
        "<selection>\nteh team\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    EXPECT_EQ(program->pill.current(), "compare: Edited · +75% [pencil]");
}

// A draft written into the multi-line edit is found there; after the user typed above it, a
// spoken edit with nothing selected selects it again over AT-SPI and rewrites it.
TEST_F(EditDesktopTest, AFollowUpSelectsTheDraftAgainInAMultiLineEdit)
{
    const std::string draft = "Dear team,\nthank you for all your help this week.\n[Name]";
    const std::string formal = "Dear colleagues,\nmany thanks for your support this week.\n[Name]";
    program->hear(modelHearing("draft", "Write a thank you note to the team."));
    program->llm.answer(draft);
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Hi all,\n")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 8 0"), "ok");

    ASSERT_TRUE(program->edit(toneSecond())) << program->pill.current();
    expectText("multi", "Hi all,\n" + draft);
    EXPECT_EQ(program->pill.current(), "compare: Written · 1 gap to fill [square.and.pencil]");
    ASSERT_TRUE(program->runUntil([this] { return program->runner->edits().lastDraft().has_value(); }));

    // The user writes above the draft; the caret ends up at the end, nothing selected.
    const std::string typed = "Hello!\nHi all,\n" + draft;
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted(typed)), "ok");
    ASSERT_EQ(fixture->command("select multi " + std::to_string(Text::utf16Length(typed)) + " 0"), "ok");
    program->hear(modelHearing("formal", "Make it formal."));
    program->llm.answer(formal);
    ASSERT_TRUE(program->edit(toneSecond())) << program->pill.current();
    expectText("multi", "Hello!\nHi all,\n" + formal);
    ASSERT_EQ(program->llm.requestCount(), 2u);
    EXPECT_EQ(program->llm.body(1).at("messages").back().at("content"),
        "<selection>\n" + draft + "\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    EXPECT_EQ(program->pill.current().rfind("compare: Draft changed · ", 0), 0u) << program->pill.current();
}

} // namespace
} // namespace tamblor::test
