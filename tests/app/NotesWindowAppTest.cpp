// The Notes window opened from the panel: one per process, its first size and remembered frame, the
// note it opens on, and the note key adding to the note it shows (offscreen windows).
#include "app/AppTestSupport.h"
#include "app/NoteActions.h"

#include "notes/Inbox.h"
#include "notes/views/NotesWindow.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"
#include "platform/Calendar.h"
#include "settings/StatsStore.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>

using namespace tamblor;
using namespace tamblor::testing;
using json = nlohmann::ordered_json;

namespace {

class NotesWindowAppTest : public ::testing::Test, protected AppFixture {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override { settleFirstRun(); }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            scheduler.runPending();
        }
    }

    QUuid note(std::string_view text) { return Inbox::shared().addNote(text, "Test", "en"); }
};

TEST_F(NotesWindowAppTest, TheFirstOpeningMakesTheWindowLaterOnesReuseIt)
{
    start();
    const QUuid first = note("first note");
    app->partsForTests().panelModel.set(&PanelModel::State::openNoteID, first);

    app->partsForTests().panelActions.notes.openWindow(std::nullopt);
    settle();
    NotesWindow* window = app->partsForTests().notesWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tamblor Notes"));
    EXPECT_EQ(window->size(), QSize(980, 640));
    // No id: the note open before stays.
    EXPECT_EQ(app->partsForTests().panelModel->openNoteID, first);

    window->close();
    settle();
    EXPECT_FALSE(window->isVisible());
    const QUuid second = note("second note");
    app->partsForTests().panelActions.notes.openWindow(second);
    settle();
    EXPECT_EQ(app->partsForTests().notesWindow, window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->partsForTests().panelModel->openNoteID, second);
    EXPECT_EQ(app->partsForTests().panelModel->windowNoteID, second);
}

TEST_F(NotesWindowAppTest, TheFrameIsKeptAndUsedAtTheNextOpening)
{
    start();
    app->partsForTests().panelActions.notes.openWindow(std::nullopt);
    settle();
    app->partsForTests().notesWindow->setGeometry(120, 90, 1000, 700);
    settle();
    const auto stored = defaults.value(NoteActions::windowFrameKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (json{{"x", 120}, {"y", 90}, {"width", 1000}, {"height", 700}}));
}

TEST_F(NotesWindowAppTest, AStoredFrameIsWhereTheWindowOpens)
{
    struct Case {
        json stored;
        QSize size;
    };
    const Case cases[] = {
        {json{{"x", 50}, {"y", 40}, {"width", 900}, {"height", 620}}, QSize(900, 620)},
        // Broken or empty frames are ignored: the first size.
        {json{{"x", 50}, {"y", 40}, {"width", 0}, {"height", 620}}, QSize(980, 640)},
        {json("50 40 900 620"), QSize(980, 640)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.stored.dump());
        defaults.setValue(NoteActions::windowFrameKey, item.stored);
        if (!app)
            start();
        else {
            quit();
            app.reset();
            stopped = false;
            start();
        }
        app->partsForTests().panelActions.notes.openWindow(std::nullopt);
        settle();
        ASSERT_NE(app->partsForTests().notesWindow, nullptr);
        EXPECT_EQ(app->partsForTests().notesWindow->size(), item.size);
    }
}

TEST_F(NotesWindowAppTest, TheNoteKeyAddsToTheNoteTheWindowShowsOnlyWhileItIsActive)
{
    start();
    const QUuid shown = note("a note to add to");
    Inbox::shared().addCaught("caught text", "Editor");
    const QUuid caught = Inbox::shared().entries().front().id;

    EXPECT_EQ(app->partsForTests().notes.openNoteForNoteKey(), std::nullopt);
    app->partsForTests().panelActions.notes.openWindow(shown);
    settle();
    // The window the panel opens takes the focus; without it the note key has nothing to add to.
    ASSERT_TRUE(app->partsForTests().notesWindow->isVisibleAndActive()) << "the Notes window didn't take the focus";
    EXPECT_EQ(app->partsForTests().notes.openNoteForNoteKey(), shown);

    // A caught dictation is never added to.
    app->partsForTests().panelModel.set(&PanelModel::State::windowNoteID, caught);
    EXPECT_EQ(app->partsForTests().notes.openNoteForNoteKey(), std::nullopt);

    app->partsForTests().panelModel.set(&PanelModel::State::windowNoteID, shown);
    app->partsForTests().notesWindow->close();
    settle();
    EXPECT_EQ(app->partsForTests().notes.openNoteForNoteKey(), std::nullopt);
}

// The Notes window's views follow the slices they read as the pop-up's do: the statistics, which
// it doesn't show, leave it as it is; the settings in force, which its header reads, redraw it.
TEST_F(NotesWindowAppTest, OnlyANoticeOfWhatTheWindowShowsRedrawsIt)
{
    start();
    // The start's answers off the main thread redraw the window: in before the mark.
    startAnswered();
    app->partsForTests().panelActions.notes.openWindow(std::nullopt);
    settle();
    auto* newNote = app->partsForTests().notesWindow->findChild<QAbstractButton*>(QStringLiteral("newNote"));
    ASSERT_NE(newNote, nullptr);
    ASSERT_EQ(newNote->text(), QStringLiteral("New note"));

    newNote->setText(QStringLiteral("mark"));
    StatsStore::shared().current.record(5, 2.0, scheduler.wallNow(), Calendar("UTC", Calendar::Weekday::Monday));
    StatsStore::shared().save();
    settle();
    EXPECT_EQ(newNote->text(), QStringLiteral("mark"));

    app->reloadSettings();
    settle();
    EXPECT_EQ(newNote->text(), QStringLiteral("New note"));
}

} // namespace
