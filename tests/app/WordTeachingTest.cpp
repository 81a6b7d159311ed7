/*
 * Checks how corrections made to dictated text are taught to the personal dictionary and taken
 * back again. The first two tests call the static WordTeaching functions on hand-built values,
 * with no app running. The others start a whole app on a dictionary file that already holds one
 * rule, teach it fixes through learnFix, then undo them through the panel action. They compare the
 * rules on disk, the dictionary the controller uses, the list of fixes still open to undo, and the
 * log, both when saving works and when it fails.
 */
#include "app/AppTestSupport.h"
#include "app/WordTeaching.h"

#include "dictation/DictationController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace tamblor;
using namespace tamblor::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each call makes a fresh id, so two rules built from the same texts still differ by id.
PersonalDictionary::Replacement rule(std::string say, std::string write)
{
    return {QUuid::createUuid(), std::move(say), std::move(write)};
}

// Drops the ids and keeps the order, so expected rules can be written as plain text pairs and a
// rule in the wrong position still fails the comparison.
std::vector<std::pair<std::string, std::string>> rulesOf(const PersonalDictionary& dictionary)
{
    std::vector<std::pair<std::string, std::string>> rules;
    for (const auto& replacement : dictionary.replacements)
        rules.emplace_back(replacement.say, replacement.write);
    return rules;
}

using Rules = std::vector<std::pair<std::string, std::string>>;

struct JoinCase {
    const char* correct;
    bool joins;
};

TEST(WordTeaching, TheCorrectedTextJoinsTheWordListForANameOrAnUnknownWord)
{
    // The set holds only lowercase words, so "Meeting" also covers a known word written with a
    // capital.
    const WordSetSpellChecker spelling{{{"en_US", {"hello", "world", "team", "the", "meeting", "notes"}}}};
    const JoinCase cases[] = {
        {"the meeting", false}, // every word known, no inner capitals
        {"Meeting", false}, // a capital first letter alone doesn't qualify
        {"the Tamblor", true}, // only the second word is unknown: the whole text joins
        {"the iPhone", true}, // an inner capital
        {"   ", false},
        {"", false},
    };
    for (const JoinCase& item : cases)
        EXPECT_EQ(WordTeaching::joinsWordList(item.correct, spelling), item.joins) << item.correct;
}

TEST(WordTeaching, UndoTakesBackTheLearnedRulesAndBringsBackWhatTheyReplaced)
{
    PersonalDictionary dictionary;
    dictionary.words = {"Tamblor", "kept"};
    dictionary.snippets = {{QUuid::createUuid(), "sig", "Best"}};
    // After the fixes: an unrelated rule, the first fix's rule, a rule added by hand for the same
    // heard text with another spelling, and the second fix's rule (which replaced "Teh" → "teh!").
    dictionary.replacements
        = {rule("other", "thing"), rule("tamblr", "Tamblor"), rule("TAMBLR", "Tumblr"), rule("teh", "the")};
    // The first entry replaced no rule but added "Tamblor" to the word list, so undoing it must
    // drop that word. The second put "the" in place of an older rule and added no word, so the
    // older rule must return.
    const std::vector<LearnedFix> learned = {
        {{"tamblr", "Tamblor"}, std::nullopt, true},
        {{"teh", "the"}, rule("Teh", "teh!"), false},
    };

    const PersonalDictionary undone = WordTeaching::undoing(dictionary, learned);
    // "TAMBLR" → "Tumblr" survives because its written text differs from the learned "Tamblor";
    // matching on the heard text alone, ignoring case, would delete it too.
    EXPECT_EQ(rulesOf(undone), (Rules{{"other", "thing"}, {"TAMBLR", "Tumblr"}, {"Teh", "teh!"}}));
    EXPECT_THAT(undone.words, ElementsAre("kept"));
    EXPECT_EQ(undone.snippets, dictionary.snippets);
    EXPECT_EQ(WordTeaching::undoneLogLine(1), "Learn from fixes: 1 learned word was undone");
    EXPECT_EQ(WordTeaching::undoneLogLine(2), "Learn from fixes: 2 learned words were undone");
}

// The dictionary must be on disk before start(), so that the app comes up with the "Teh" rule that
// a later "teh" fix replaces.
class WordTeachingApp : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        settleFirstRun();
        PersonalDictionary before;
        before.replacements = {rule("Teh", "teh!")};
        before.save(dictionaryFile());
        start();
    }

    std::filesystem::path dictionaryFile() const { return home.config / "dictionary.json"; }
    // A folder in the file's place makes every save of it really fail.
    void breakSaving() const
    {
        // The file has to go first, because a folder can't be created over it. The inner folder
        // keeps the new one from being empty, so a plain remove can't clear it.
        std::filesystem::remove(dictionaryFile());
        std::filesystem::create_directories(dictionaryFile() / "blocker");
    }
    // Leaves no file at all, not the earlier one, so whatever a test loads afterwards was written
    // by a later save.
    void mendSaving() const { std::filesystem::remove_all(dictionaryFile()); }
};

TEST_F(WordTeachingApp, UndoAfterTwoFixesRestoresTheDictionaryOnDiskAndInForce)
{
    app->partsForTests().words.learnFix({"tamblr", "Tamblor"});
    app->partsForTests().words.learnFix({"teh", "the"});
    ASSERT_EQ(app->partsForTests().words.lastLearned().size(), 2u);

    // One undo takes back both fixes together, not just the latest.
    app->partsForTests().panelActions.words.undoLearnedFix();
    const PersonalDictionary saved = PersonalDictionary::load(dictionaryFile());
    EXPECT_EQ(rulesOf(saved), (Rules{{"Teh", "teh!"}}));
    EXPECT_THAT(saved.words, IsEmpty());
    // Disk and memory are checked separately, since an undo that only rewrote the file would leave
    // the running controller on the learned rules.
    EXPECT_TRUE(app->partsForTests().controller->dictionary().sameContent(saved));
    EXPECT_THAT(app->partsForTests().words.lastLearned(), IsEmpty());
    EXPECT_EQ(log.containing("[INFO] Learn from fixes: 2 learned words were undone").size(), 1u);

    // Nothing left to undo: a second undo changes nothing.
    app->partsForTests().panelActions.words.undoLearnedFix();
    EXPECT_EQ(log.containing("Learn from fixes:").size(), 1u);
}

TEST_F(WordTeachingApp, AnUndoThatCantBeSavedKeepsTheRulesAndStaysOnOffer)
{
    app->partsForTests().words.learnFix({"tamblr", "Tamblor"});
    breakSaving();

    app->partsForTests().panelActions.words.undoLearnedFix();
    EXPECT_EQ(log.containing("[ERROR] Couldn't save dictionary.json: ").size(), 1u);
    EXPECT_THAT(log.containing("Learn from fixes:"), IsEmpty());
    EXPECT_EQ(app->partsForTests().words.lastLearned().size(), 1u);
    // The learned rule stays in force after the failed save, so memory doesn't run ahead of what
    // could be stored.
    EXPECT_EQ(rulesOf(app->partsForTests().controller->dictionary()), (Rules{{"Teh", "teh!"}, {"tamblr", "Tamblor"}}));

    mendSaving();
    // The same undo works on a second try without teaching the fix again, because the failed one
    // left its record in place.
    app->partsForTests().panelActions.words.undoLearnedFix();
    EXPECT_THAT(app->partsForTests().words.lastLearned(), IsEmpty());
    EXPECT_EQ(rulesOf(PersonalDictionary::load(dictionaryFile())), (Rules{{"Teh", "teh!"}}));
}

TEST_F(WordTeachingApp, AFixWhoseTeachingWasntSavedIsNotRecorded)
{
    app->partsForTests().words.learnFix({"tamblr", "Tamblor"});
    breakSaving();
    app->partsForTests().words.learnFix({"teh", "the"});
    EXPECT_THAT(log.containing("[INFO] Word taught from a dictation"), ::testing::SizeIs(1));
    // Stops the test here if the count is wrong, as the next line indexes the first entry.
    ASSERT_EQ(app->partsForTests().words.lastLearned().size(), 1u);
    EXPECT_EQ(app->partsForTests().words.lastLearned()[0].fix.heard, "tamblr");

    // The undo takes back only what was taught, so the old "Teh" rule isn't duplicated.
    mendSaving();
    app->partsForTests().panelActions.words.undoLearnedFix();
    EXPECT_EQ(rulesOf(PersonalDictionary::load(dictionaryFile())), (Rules{{"Teh", "teh!"}}));
}

} // namespace
