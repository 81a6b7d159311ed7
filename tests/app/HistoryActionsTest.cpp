// The history page's operations: real stores in a private settings folder, the real CLD2 recogniser.
#include "app/AppTestSupport.h"

#include "app/HistoryActions.h"
#include "notes/Inbox.h"
#include "platform/linux/Cld2LanguageRecognizer.h"
#include "settings/DictationHistory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Saves dictations into the shared history and runs the history page's actions on them: turning
// one into an inbox note, deleting one, and clearing the lot after a question. SetUp() launches
// the app, empties the history and then builds the actions over the shared stores, the scripted
// alerts and the recogniser. The tests check the stores afterwards, not just the returned values.
class HistoryActionsTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        settleFirstRun();
        start();
        // The tests count entries exactly, so the history has to start empty.
        DictationHistory::shared().clear();
        actions.emplace(DictationHistory::shared(), Inbox::shared(), alerts, &recognizer);
    }

    // Returns the new entry's id by reading the front of the list, which relies on the history
    // keeping its newest entry first.
    QUuid save(const std::string& text, const std::string& appName)
    {
        DictationHistory::shared().add(text, std::nullopt, appName, "", scheduler.wallNow());
        return DictationHistory::shared().entries().front().id;
    }

    // Declared before actions, which is given its address: members are destroyed in reverse order,
    // so the recogniser outlives its user.
    const Cld2LanguageRecognizer recognizer;
    std::optional<HistoryActions> actions;
};

struct ToNoteCase {
    const char* text;
    const char* app;
    // The app the note should carry: the dictation's own, or "History" when it was saved without
    // one.
    const char* noteApp;
    const char* language;
};

TEST_F(HistoryActionsTest, ASavedDictationBecomesANoteInTheLanguageItIsWrittenIn)
{
    const ToNoteCase cases[] = {
        {"Wir treffen uns morgen um zehn Uhr im Büro und besprechen dann die neuen Zahlen für das Quartal.", "Mail",
            "Mail", "de"},
        {"We are meeting tomorrow at ten in the office to go through the new numbers for the quarter.", "", "History",
            "en"},
        {"ok", "Terminal", "Terminal", "en"}, // too short to tell: English
    };
    for (const ToNoteCase& item : cases) {
        const QUuid saved = save(item.text, item.app);
        const auto note = actions->historyToNote(saved);
        // The result is empty when no note was made, so it is asserted before being dereferenced.
        ASSERT_TRUE(note) << item.text;
        const auto entry = Inbox::shared().entry(*note);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->text, item.text);
        EXPECT_EQ(entry->app, item.noteApp);
        EXPECT_EQ(entry->language, item.language) << item.text;
        EXPECT_TRUE(entry->outputs.empty());
    }
    // The dictations stay in the history.
    EXPECT_EQ(DictationHistory::shared().entries().size(), 3u);
    // An id that matches no entry yields no note.
    EXPECT_FALSE(actions->historyToNote(QUuid::createUuid()));
}

TEST_F(HistoryActionsTest, ClearingAsksFirstAndDeletingOneEntryDoesNot)
{
    const QUuid first = save("one", "A");
    save("two", "B");
    save("three", "C");
    actions->deleteEntry(first);
    EXPECT_EQ(DictationHistory::shared().entries().size(), 2u);
    // Deleting a single entry must not have asked anything.
    EXPECT_THAT(alerts.shown(), IsEmpty());

    // Answers are button indexes: 1 is Cancel for the first request, 0 is Clear History for the
    // second.
    alerts.script({1, 0});
    actions->clearHistory({}).detach();
    scheduler.runPending();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Clear your dictation history?");
    // Three were saved and one deleted, so the question counts 2.
    EXPECT_EQ(alerts.shown()[0].informativeText,
        "All 2 saved dictations are deleted from this computer. This can't be undone.");
    EXPECT_THAT(alerts.shown()[0].buttons, ElementsAre("Clear History", "Cancel"));
    // Cancelled, so both entries are still there.
    EXPECT_EQ(DictationHistory::shared().entries().size(), 2u);

    actions->clearHistory({}).detach();
    scheduler.runPending();
    EXPECT_TRUE(DictationHistory::shared().entries().empty());
}

} // namespace
