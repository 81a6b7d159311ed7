/*
 * Checks the plain decisions behind draft by voice by calling the helpers directly, with no key
 * events, audio or language model. Sorting requests, counting gaps and spotting a gap-only answer
 * work on strings alone. Selecting a draft again runs on a simulated desktop: a test focuses a
 * field, records a place holding the draft's words, range and time, changes the field as a user
 * would, then checks both the returned words and the selection left behind. Ranges are a start and
 * a length in UTF-16 units.
 */
#include "dictation/DraftByVoice.h"

#include "text/DesktopFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamblor;
using tamblor::test::SimDesktop;

namespace {

struct RequestCase {
    std::string request;
    bool edit;
};

// Starts from two words that match an edit pattern and pads up to the count, so words(16) is "make
// it" and 14 times "shorter". A count below 2 still gives two words.
std::string words(int count)
{
    std::string out = "make it";
    for (int i = 2; i < count; ++i) {
        out += " shorter";
    }
    return out;
}

} // namespace

TEST(DraftByVoice, TellsEditRequestsFromDrafts)
{
    const std::vector<RequestCase> cases{
        // One per pattern, in order.
        {"Make it shorter.", true},
        {"Could you rephrase this for a customer", true},
        {"please remove the second sentence", true},
        {"A bit friendlier, please", true},
        {"In English.", true},
        {"Kannst du das kürzer machen?", true},
        {"Bitte übersetze ins Englische", true},
        {"Etwas förmlicher", true},
        {"Auf Englisch!", true},
        {"Könntest du bitte den Text noch schöner formulieren", true},
        // Drafts.
        {"write a short thank-you note to my colleagues", false},
        {"a reply saying I can't make it on Friday", false},
        {"Mach mir einen Einkaufszettel", false},
        {"Schreib eine Absage an Herrn Meier", false},
        {"makeup tips for a wedding", false}, // a word boundary after "make"
        {"", false},
        {" ,.!? ", false},
        // Length: 16 words can still be an edit, 17 never are.
        {words(16), true},
        {words(17), false},
        // Separators become spaces: "make-it" reads as "make it".
        {"make-it shorter", true},
    };
    // The 16 and 17 word rows open with the same edit pattern, so only the length can turn the
    // second into a draft.
    for (const RequestCase& c : cases) {
        EXPECT_EQ(DraftByVoice::looksLikeEdit(c.request), c.edit) << c.request;
    }
}

TEST(DraftByVoice, CountsTheGapsLeftToFill)
{
    EXPECT_EQ(DraftByVoice::summary("Dear team, thank you!", "Written"), "Written");
    EXPECT_EQ(DraftByVoice::summary("Hi [Name], see you on [Date].", "Written"), "Written · 2 gaps to fill");
    // The gap note is appended to whatever summary comes in, and one gap takes the singular.
    EXPECT_EQ(DraftByVoice::summary("Hi [Name].", "Draft changed · +4%"), "Draft changed · +4% · 1 gap to fill");
    // Not gaps: empty brackets, over 40 characters, across a line break.
    EXPECT_EQ(DraftByVoice::summary("a [] b [" + std::string(41, 'x') + "] c [x\ny]", "Written"), "Written");
    // Exactly 40 characters between the brackets still make a gap; the 41 above do not.
    EXPECT_EQ(DraftByVoice::summary("[" + std::string(40, 'x') + "]", "Written"), "Written · 1 gap to fill");
}

TEST(DraftByVoice, SeesAnAnswerThatIsOnlyAGap)
{
    EXPECT_TRUE(DraftByVoice::isOnlyAGap("[Please select the text you want me to edit]"));
    EXPECT_TRUE(DraftByVoice::isOnlyAGap("  \n[text]\n"));
    // Empty brackets count here, although the summary does not count them as a gap.
    EXPECT_TRUE(DraftByVoice::isOnlyAGap("[]"));
    EXPECT_FALSE(DraftByVoice::isOnlyAGap("Hi [Name]"));
    // Starting with "[" and ending with "]" is not enough: text between two gaps makes it a real
    // answer.
    EXPECT_FALSE(DraftByVoice::isOnlyAGap("[a] and [b]"));
    EXPECT_FALSE(DraftByVoice::isOnlyAGap(""));
}

// The draft "Thanks all" was found at 10..20 of "Hi team, Thanks all" and the user has typed since.
TEST(DraftByVoice, SelectsTheDraftAgainWhereTheUsersChangesMovedIt)
{
    SimDesktop sim;
    const auto field
        = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"Hi team\U0001F600 Thanks all", {21, 0}));
    const DraftByVoice::Place place{{field, false}, "Hi team\U0001F600 Thanks all", {10, 10}, sim.scheduler.now()};

    field->text = u"Oh! Hi team\U0001F600 Thanks all\nBye";
    // "Oh! " puts 4 units before the draft, so its start moves from 10 to 14. The emoji takes two
    // units, which a count by characters would miss.
    EXPECT_EQ(DraftByVoice::selectAgain(sim.desktop(), place), "Thanks all");
    EXPECT_EQ(field->selection, (TextRange{14, 10}));

    // An edit across the draft's start: no longer the draft.
    field->text = u"Hi teamThanks all";
    field->selection = TextRange{17, 0};
    // The words "Thanks all" still stand in the field at 7, yet they are not taken for the draft,
    // and the caret stays where the user left it.
    EXPECT_EQ(DraftByVoice::selectAgain(sim.desktop(), place), std::nullopt);
    EXPECT_EQ(field->selection, (TextRange{17, 0}));

    // Another field has the focus: not a follow-up, nothing selected there.
    field->text = u"Hi team\U0001F600 Thanks all";
    const auto other
        = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"Hi team\U0001F600 Thanks all", {0, 0}));
    EXPECT_EQ(DraftByVoice::selectAgain(sim.desktop(), place), std::nullopt);
    EXPECT_EQ(other->selection, (TextRange{0, 0}));

    // The field refuses the selection.
    sim.focus(field);
    // Text and focus are back as recorded, so the refused selection is the only reason left for an
    // empty result.
    field->selectionSettable = false;
    EXPECT_EQ(DraftByVoice::selectAgain(sim.desktop(), place), std::nullopt);
}

TEST(DraftByVoice, SelectsTheDraftAgainInAWebEditorByItsWords)
{
    SimDesktop sim;
    auto field = SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}, "AXTextArea");
    // Without plain text the field offers only its web text and web selection, which is the case
    // the place's true flag records.
    field->text.reset();
    field->webText = u"Dear all,\nthanks!";
    field->webSelection = TextRange{17, 0};
    sim.focus(field);
    const DraftByVoice::Place place{{field, true}, "Dear all,\nthanks!", {0, 17}, sim.scheduler.now()};

    field->webText = u"Dear all,\nthanks!\n\nPS";
    EXPECT_EQ(DraftByVoice::selectAgain(sim.desktop(), place), "Dear all,\nthanks!");
    EXPECT_EQ(field->webSelection, (TextRange{0, 17}));
}
