// Learning from the user's own corrections: the real controller, keyboard monitor and dictation
// job on the virtual clock, a simulated field the dictations were pasted into, and the fix watch
// with Debian's hunspell dictionaries.
#include "dictation/FixWatch.h"
#include "dictation/JobFixture.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr std::int64_t letterKey = 0; // "a"

class FixWatchTest : public JobTest {
protected:
    void startWatching()
    {
        startJobs();
        watch = &runner->fixWatch();
        controller->onFixLearned = [this](const FixLearner::Fix& fix) {
            learned.push_back(fmt::format("{:.2f} {} -> {}", now(), fix.heard, fix.correct));
        };
    }

    // A field showing `text` with the caret at its end, focused in the editor.
    SimAccessibility::ElementPtr fieldWith(const std::u16string& text)
    {
        auto element = SimAccessibility::textField(editorPid, text, {static_cast<std::int64_t>(text.size()), 0});
        focus(element);
        return element;
    }

    // The dictation `text` just pasted at the end of the field; watched once it is found.
    void pasted(const SimAccessibility::ElementPtr& element, const std::u16string& text)
    {
        *element->text += text;
        element->selection = TextRange{static_cast<std::int64_t>(element->text->size()), 0};
        watch->watchForFix(Text::toUtf8(text), "en");
    }

    // The user types: the field's text changes and a key goes through the keyboard monitor.
    void types(const SimAccessibility::ElementPtr& element, const std::u16string& text)
    {
        element->text = text;
        tapKey(letterKey);
    }

    std::size_t reads() const
    {
        std::size_t count = 0;
        for (const std::string& question : accessibility.questions()) {
            count += question == "value" ? 1 : 0;
        }
        return count;
    }

    FixWatch* watch = nullptr;
    std::vector<std::string> learned;
};

// A dictation pasted by the real job is watched; the user retypes the misheard word.
TEST_F(FixWatchTest, LearnsWhatTheUserRetypesInADictation)
{
    startWatching();
    hear("deploy on kubernetis today");
    llm.answer("Deploy on Kubernetis today.");
    runAll({JobFixture::dictation(0.0, 1.0)}, 1.3);
    EXPECT_EQ(fieldText(), "Deploy on Kubernetis today. ");
    ASSERT_TRUE(watch->watches());
    field->text = u"Deploy on Kubernettes today. ";
    tapKey(letterKey);
    advanceTo(3.0);
    EXPECT_THAT(learned, ElementsAre("2.50 Kubernetis -> Kubernettes"));
    EXPECT_EQ(pill->current(), "notice: Learned \u201CKubernettes\u201D [text.book.closed]");
}

TEST_F(FixWatchTest, LearnsARetypedWordOnceTheUserStopsTyping)
{
    startWatching();
    const auto editor = fieldWith(u"Notes: ");
    pasted(editor, u"Deploy on Kubernetis today ");
    advanceTo(0.2);
    EXPECT_FALSE(watch->watches()); // looked up 250 ms after the paste
    advanceTo(0.3);
    ASSERT_TRUE(watch->watches());
    EXPECT_THAT(
        logged("Learn from fixes: watching"), ElementsAre(HasSubstr("watching 1 dictation (five minutes each)")));

    // Typing for three seconds: one read, 1.2 s after the last key.
    const std::size_t before = reads();
    for (double at = 1.0; at <= 4.0; at += 0.25) {
        advanceTo(at);
        types(editor, u"Notes: Deploy on Kubernett today");
    }
    types(editor, u"Notes: Deploy on Kubernettes today ");
    advanceTo(5.19);
    EXPECT_EQ(reads(), before);
    EXPECT_THAT(learned, IsEmpty());
    advanceTo(5.3);
    EXPECT_EQ(reads(), before + 1);
    EXPECT_THAT(learned, ElementsAre("5.20 Kubernetis -> Kubernettes"));
    EXPECT_THAT(logged("Learn from fixes: learned"), ElementsAre(HasSubstr("learned 1 corrected word")));
    EXPECT_EQ(pill->current(), "notice: Learned \u201CKubernettes\u201D [text.book.closed]");
    advanceTo(7.8);
    EXPECT_EQ(pill->current(), "hidden");
    EXPECT_TRUE(watch->watches()); // still watched for more fixes
}

// A new recording reads the fields at once; what it learns is not shown while the user records.
TEST_F(FixWatchTest, ARecordingReadsAtOnceAndLearnsWithoutANotice)
{
    startWatching();
    const auto editor = fieldWith(u"");
    pasted(editor, u"meet Zorbal at noon");
    advanceTo(0.3);
    editor->text = u"meet Zorbel at noon";
    advanceTo(1.0);
    hotkey(true);
    settle();
    EXPECT_THAT(learned, ElementsAre("1.00 Zorbal -> Zorbel"));
    EXPECT_EQ(pill->current(), "listening(hold)");
    hotkey(false);
}

TEST_F(FixWatchTest, WatchesThreeDictationsAndLearnsThreeWordsFromEach)
{
    startWatching();
    const auto editor = fieldWith(u"");
    for (const char16_t* text : {u"Alfa one ", u"meet Zorbal at noon ", u"call Quaxon and Brimley ",
             u"then Tesslar and Vornik and Plimsy here"}) {
        advanceTo(now() + 1.0);
        pasted(editor, text);
    }
    advanceTo(now() + 1.0);
    // The first is dropped without a word in the log.
    EXPECT_THAT(logged("Learn from fixes: watching"),
        ElementsAre(HasSubstr("watching 1 dictation "), HasSubstr("watching 2 dictations"),
            HasSubstr("watching 3 dictations"), HasSubstr("watching 3 dictations")));
    EXPECT_THAT(logged("stopped watching"), IsEmpty());
    ASSERT_THAT(watch->fields(), SizeIs(1));
    EXPECT_THAT(watch->fields()[0]->dictations, SizeIs(3));

    // Two words of the last dictation, then two more: three learned in all, and its watch ends.
    editor->text = u"Alfa one meet Zorbal at noon call Quaxon and Brimley then Tesslor and Vornick and Plimsy here";
    watch->checkForFixes();
    settle();
    EXPECT_THAT(learned, ElementsAre(HasSubstr("Tesslar -> Tesslor"), HasSubstr("Vornik -> Vornick")));
    editor->text = u"Alfa one meet Zorbal at noon call Quaxon and Brimley then Teslor and Vornick and Plimsey here";
    watch->checkForFixes();
    settle();
    EXPECT_THAT(learned,
        ElementsAre(HasSubstr("Tesslar -> Tesslor"), HasSubstr("Vornik -> Vornick"), HasSubstr("Tesslor -> Teslor")));
    EXPECT_THAT(logged("stopped watching"), ElementsAre(HasSubstr("(three words learned)")));
    EXPECT_THAT(watch->fields()[0]->dictations, SizeIs(2));
}

TEST_F(FixWatchTest, LogsARepeatedMissOnceAndStopsWhenTheFieldIsGone)
{
    startWatching();
    const auto editor = fieldWith(u"");
    pasted(editor, u"meet Zorbal at noon");
    advanceTo(0.3);
    // A word added inside the dictation, then a change elsewhere in the field: the same miss.
    for (const char16_t* text : {u"meet Zorbal at sharp noon", u"so meet Zorbal at sharp noon"}) {
        editor->text = text;
        watch->checkForFixes();
        settle();
    }
    EXPECT_THAT(logged("a change wasn't learned"), ElementsAre(HasSubstr("(words added)")));

    editor->text.reset(); // the window was closed
    watch->checkForFixes();
    settle();
    EXPECT_THAT(logged("stopped watching"), ElementsAre(HasSubstr("(the text field is gone)")));
    EXPECT_FALSE(watch->watches());
}

// The next dictation into the same field first brings the field up to date: that may end the
// watch of the one before, never its own.
TEST_F(FixWatchTest, KeepsWatchingTheFieldForTheNextDictation)
{
    startWatching();
    const auto editor = fieldWith(u"Hi ");
    pasted(editor, u"meet Zorbal at noon");
    advanceTo(0.3);
    editor->text = u"Himeet Zorbal at noon"; // joined across the dictation's start
    pasted(editor, u" call Quaxon");
    advanceTo(0.6);
    EXPECT_THAT(logged("stopped watching"), ElementsAre(HasSubstr("(an edit ran across its edge)")));
    ASSERT_THAT(watch->fields(), SizeIs(1));
    ASSERT_THAT(watch->fields()[0]->dictations, SizeIs(1));
    EXPECT_EQ(watch->fields()[0]->dictations[0]->base, "call Quaxon");
}

TEST_F(FixWatchTest, EndsEachWatchAfterFiveMinutes)
{
    startWatching();
    const auto editor = fieldWith(u"");
    pasted(editor, u"meet Zorbal at noon ");
    advanceTo(100.0);
    pasted(editor, u"call Quaxon ");
    advanceTo(300.0);
    EXPECT_THAT(logged("stopped watching"), IsEmpty());
    // A last look at 300.25 s, the end one second later; the second dictation stays.
    const std::size_t before = reads();
    advanceTo(300.3);
    EXPECT_EQ(reads(), before + 1);
    advanceTo(301.3);
    EXPECT_THAT(logged("stopped watching"), ElementsAre(HasSubstr("(five minutes passed)")));
    ASSERT_TRUE(watch->watches());
    advanceTo(402.0);
    EXPECT_FALSE(watch->watches());
}

TEST_F(FixWatchTest, WatchesNothingWhereTheAppDoesNotShareItsText)
{
    startWatching();
    auto editor = fieldWith(u"");
    editor->text.reset();
    watch->watchForFix("meet Zorbal at noon", "en");
    advanceTo(0.3);
    EXPECT_THAT(logged("not watching"), IsEmpty()); // a second look 600 ms later
    advanceTo(0.9);
    EXPECT_THAT(logged("Learn from fixes: the app doesn't share the text, not watching"), SizeIs(1));
    EXPECT_FALSE(watch->watches());
}

} // namespace
} // namespace tamblor::test
