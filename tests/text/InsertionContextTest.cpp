#include "DesktopFixture.h"

#include "support/Text.h"
#include "text/InsertionContext.h"
#include "text/TextCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tamblor;
using tamblor::test::SimDesktop;

namespace {

bool knownLowercase(std::string_view word)
{
    return word == "maybe" || word == "hello" || word == "note" || word == "one";
}

} // namespace

TEST(InsertionContext, FitsTheDictationToTheTextAround)
{
    struct Case {
        const char* name;
        InsertionContext context;
        std::string text;
        std::string language;
        bool exact;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"mid-sentence, text follows", {"I think ", "and then"}, "Maybe later.", "en", false, "maybe later "},
        {"text follows after a space", {"I think ", " and then"}, "Maybe later.", "en", false, "maybe later"},
        {"sentence start", {"I can see.", ""}, "Hello there.", "en", false, " Hello there."},
        {"German never lower-cased", {"Ich denke ", "und dann"}, "Vielleicht später.", "de", false,
            "Vielleicht später "},
        {"exact keeps the wording", {"I think", "and then"}, "Maybe later.", "en", true, " Maybe later. "},
        {"three dots kept", {"", "more"}, "one, two, three...", "en", false, "one, two, three... "},
        {"colon before punctuation", {"", ", more"}, "Note:", "en", false, "Note"},
        {"unknown word stays capitalised", {"we met in ", ""}, "London today", "en", false, "London today"},
        {"I stays", {"and then ", ""}, "I'm here", "en", false, "I'm here"},
        {"opening bracket", {"see (", ""}, "Hello", "en", false, "hello"},
        {"dash", {"word -", ""}, "next", "en", false, "next"},
        {"closing punctuation", {"word", ""}, ", next", "en", false, ", next"},
        {"only spaces before a line break", {"", "  \nmore"}, "Done.", "en", false, "Done."},
        {"blank text", {"a", "b"}, "  \n ", "en", false, ""},
        {"emoji before the caret", {"look \U0001F600", ""}, "Hello", "en", false, " hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.context.fit(c.text, knownLowercase, c.language, c.exact), c.expected);
    }
}

TEST(InsertionContext, TellsSentencesAndFollowingText)
{
    struct Case {
        std::string before;
        bool midSentence;
    };
    const std::vector<Case> cases{{"", false}, {"Hello", true}, {"Hello.  ", false}, {"What?\t", false},
        {"line\n", false}, {"line\r\n  ", false}, {"so,", true}, {"   ", false}, {"wow! ", false},
        {"\U0001F600 ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ((InsertionContext{c.before, ""}.isMidSentence()), c.midSentence);
    }
    EXPECT_TRUE((InsertionContext{"", " x"}.hasTextAfter()));
    EXPECT_FALSE((InsertionContext{"", " \t\u2003\nx"}.hasTextAfter()));
    EXPECT_FALSE((InsertionContext{"", ""}.hasTextAfter()));
}

TEST(InsertionContext, MayLowercaseOnlyPlainCapitalisedWords)
{
    EXPECT_TRUE(InsertionContext::mayLowercase("Hello"));
    EXPECT_TRUE(InsertionContext::mayLowercase("Émile"));
    for (const char* word : {"", "I", "I'm", "I\u2019ll", "NASA", "McDonald", "hello"}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(InsertionContext::mayLowercase(word));
    }
}

TEST(InsertionContext, CapturesAroundTheSelectionInUtf16Units)
{
    SimDesktop sim;
    // 250 units before the selection: only the last 200 are read.
    std::u16string text = std::u16string(248, u'a') + u"\U0001F600" + u"[sel]" + u" after the selection";
    const std::int64_t location = 250;
    sim.focus(SimAccessibility::textField(SimDesktop::appPid, text, {location, 5}));
    auto context = InsertionContext::capture(sim.desktop());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->before, std::string(198, 'a') + "\U0001F600");
    EXPECT_EQ(context->after, " after the selection");

    // The 40 units after the caret end inside an emoji: the read keeps the whole characters
    // before it, not nothing (which would make the dictation end a sentence).
    std::u16string emoji;
    for (int i = 0; i < 25; ++i)
        emoji += u"\U0001F600";
    sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"Note a" + emoji, {5, 0}));
    context = InsertionContext::capture(sim.desktop());
    ASSERT_TRUE(context);
    EXPECT_EQ(Text::toUtf16(context->after), u"a" + emoji.substr(0, 38));
    EXPECT_TRUE(context->hasTextAfter());
}

TEST(InsertionContext, ShrinksFailingReads)
{
    SimDesktop sim;
    auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"Some words here", {10, 0}));
    std::vector<TextRange> asked;
    // Only reads of at most 2 units succeed.
    field->stringForRange = [&](TextRange range) -> std::optional<std::u16string> {
        asked.push_back(range);
        if (range.length > 2)
            return std::nullopt;
        return std::u16string(u"Some words here")
            .substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    };
    auto context = InsertionContext::capture(sim.desktop());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->after, " h"); // 40 units asked, then 10, then 2 from the same start
    EXPECT_EQ(context->before, "ds"); // 10, then 2 that still end at the caret
    EXPECT_EQ(asked.front(), (TextRange{10, 40}));

    // A read that fails down to a single unit is unknown, not empty: the context comes from the
    // field's whole text instead, and without that there is none.
    field->stringForRange = [](TextRange) -> std::optional<std::u16string> { return std::nullopt; };
    EXPECT_EQ(InsertionContext::capture(sim.desktop()), (InsertionContext{"Some words", " here"}));
    field->text.reset();
    EXPECT_EQ(InsertionContext::capture(sim.desktop()), std::nullopt);
}

TEST(InsertionContext, NeverReadsAPasswordField)
{
    SimDesktop sim;
    auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"secret", {6, 0}));
    field->subrole = Accessibility::secureTextFieldSubrole;
    EXPECT_FALSE(InsertionContext::capture(sim.desktop()));
    for (const std::string& question : sim.accessibility.questions()) {
        EXPECT_NE(question, "stringForRange");
        EXPECT_NE(question, "value");
    }
}

namespace {

// KDE's editor gives each character's top left corner and no height (0, negative at the end of a
// line), in a font `advance` wide: a character's position as such an editor reports it.
std::function<std::optional<ScreenRect>(TextRange)> positionsOnly(std::u16string text, double advance = 8)
{
    return [text, advance](TextRange range) -> std::optional<ScreenRect> {
        int line = 0;
        int column = 0;
        for (std::int64_t i = 0; i < range.location; ++i) {
            const bool lineBreak = text[static_cast<std::size_t>(i)] == u'\n';
            line += lineBreak ? 1 : 0;
            column = lineBreak ? 0 : column + 1;
        }
        const auto at = static_cast<std::size_t>(range.location);
        const bool lineEnd = at >= text.size() || text[at] == u'\n';
        return ScreenRect{100 + advance * column, 200 + 17.0 * line, advance, lineEnd ? -18.0 : 0.0};
    };
}

} // namespace

// The caret goes to that position, as high as its line, measured to the next line or the one
// before. With one line there is nothing to measure against: the line is taken as high as a line
// of a font that wide, at least as high as a usual line, so that the pill below never covers it.
TEST(TextCursor, GivesAPositionWithoutHeightTheHeightOfItsLine)
{
    struct Row {
        std::u16string text;
        std::int64_t caret;
        double advance;
        ScreenRect expected;
    };
    const std::u16string lines = u"First line.\nSecond\nthird";
    const std::vector<Row> rows{
        {lines, 0, 8, {100, 200, 1, 17}}, // the first line: measured to the next one
        {lines, 15, 8, {124, 217, 1, 17}}, {lines, 18, 8, {148, 217, 1, 17}}, // at the end of a line
        {lines, 22, 8, {124, 234, 1, 17}}, // the last line: measured to the one before
        {u"Second", 3, 8, {124, 200, 1, 20}}, // one line
        {u"Second", 0, 8, {100, 200, 1, 20}}, {u"Second", 6, 8, {148, 200, 1, 20}}, // at its start and end
        {u"Second", 3, 16, {148, 200, 1, 40}}, // one line in a font twice as large
        {u"", 0, 8, {100, 200, 1, 20}}, // an empty document
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Text::toUtf8(row.text) + " at " + std::to_string(row.caret));
        SimDesktop sim;
        auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, row.text, {row.caret, 0}, "AXTextArea"));
        field->bounds = positionsOnly(row.text, row.advance);
        EXPECT_EQ(TextCursor::screenRect(sim.desktop()), row.expected);
    }
}

TEST(TextCursor, FindsAPlausibleCaretRectangle)
{
    SimDesktop sim;
    auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"abc", {3, 0}));
    field->bounds = [](TextRange range) -> std::optional<ScreenRect> {
        if (range.length == 0)
            return ScreenRect{0, 0, 0, 0}; // implausible: at the origin
        return ScreenRect{100, 50, 8, 16};
    };
    EXPECT_EQ(TextCursor::screenRect(sim.desktop()), (ScreenRect{108, 50, 1, 16}));

    field->selection = TextRange{0, 0};
    EXPECT_FALSE(TextCursor::screenRect(sim.desktop()));

    EXPECT_FALSE(TextCursor::plausible({10, 10, 1, 2}));
    EXPECT_FALSE(TextCursor::plausible({0, 0, 1, 20}));
    EXPECT_TRUE(TextCursor::plausible({10, 10, 1, 120}));
    EXPECT_FALSE(TextCursor::plausible({10, 10, 1, 121}));
}
