// The Notes window opened from the panel: one per process, its first size and remembered frame, the
// note it opens on, and the note key adding to the note it shows (offscreen windows).
#include "app/AppTestSupport.h"

#include "notes/Inbox.h"
#include "notes/views/NotesWindow.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"

#include <gtest/gtest.h>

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
    app->panelModel().set(&PanelModel::State::openNoteID, first);

    app->panelActions().panelOpenNotesWindow(std::nullopt);
    settle();
    NotesWindow* window = app->notesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tamblor Notes"));
    EXPECT_EQ(window->size(), QSize(980, 640));
    // No id: the note open before stays.
    EXPECT_EQ(app->panelModel()->openNoteID, first);

    window->close();
    settle();
    EXPECT_FALSE(window->isVisible());
    const QUuid second = note("second note");
    app->panelActions().panelOpenNotesWindow(second);
    settle();
    EXPECT_EQ(app->notesWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->panelModel()->openNoteID, second);
    EXPECT_EQ(app->panelModel()->windowNoteID, second);
}

TEST_F(NotesWindowAppTest, TheFrameIsKeptAndUsedAtTheNextOpening)
{
    start();
    app->panelActions().panelOpenNotesWindow(std::nullopt);
    settle();
    app->notesWindow()->setGeometry(120, 90, 1000, 700);
    settle();
    const auto stored = defaults.value(AppDelegate::notesWindowFrameKey);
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
        defaults.setValue(AppDelegate::notesWindowFrameKey, item.stored);
        if (!app)
            start();
        else {
            quit();
            app.reset();
            stopped = false;
            start();
        }
        app->panelActions().panelOpenNotesWindow(std::nullopt);
        settle();
        ASSERT_NE(app->notesWindow(), nullptr);
        EXPECT_EQ(app->notesWindow()->size(), item.size);
    }
}

TEST_F(NotesWindowAppTest, TheNoteKeyAddsToTheNoteTheWindowShowsOnlyWhileItIsActive)
{
    start();
    const QUuid shown = note("a note to add to");
    Inbox::shared().addCaught("caught text", "Editor");
    const QUuid caught = Inbox::shared().entries().front().id;

    EXPECT_EQ(app->notes().openNoteForNoteKey(), std::nullopt);
    app->panelActions().panelOpenNotesWindow(shown);
    settle();
    // The window the panel opens takes the focus; without it the note key has nothing to add to.
    ASSERT_TRUE(app->notesWindow()->isVisibleAndActive()) << "the Notes window didn't take the focus";
    EXPECT_EQ(app->notes().openNoteForNoteKey(), shown);

    // A caught dictation is never added to.
    app->panelModel().set(&PanelModel::State::windowNoteID, caught);
    EXPECT_EQ(app->notes().openNoteForNoteKey(), std::nullopt);

    app->panelModel().set(&PanelModel::State::windowNoteID, shown);
    app->notesWindow()->close();
    settle();
    EXPECT_EQ(app->notes().openNoteForNoteKey(), std::nullopt);
}

} // namespace
