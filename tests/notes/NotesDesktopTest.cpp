// The real Notes window on the test session's X server under openbox: it shows, hides when the
// window manager closes it, comes back as it was, keeps its minimum size, and the real pointer over
// a row shows Edit and Delete; a click opens the row's note.
#include "fixtures/text-fixture/LiveDesktop.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NoteRow.h"
#include "notes/views/NotesList.h"
#include "notes/views/NotesWindow.h"
#include "notes/views/NotesWindowView.h"
#include "panel/FakePanelActions.h"
#include "panel/PanelModel.h"
#include "pill/X11Probe.h"
#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "settings/TestHome.h"
#include "support/QtScheduler.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::runEventsFor;
using testing::runEventsUntil;

// Runs a short xdotool command on the session's X server.
bool xdotool(const std::string& arguments)
{
    // The command goes through the shell, so the arguments are read as shell text. Output is
    // discarded, and a missing xdotool or a failed command both come back as false.
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class NotesDesktopTest : public ::testing::Test {
protected:
    // The skip comes before anything is started, which leaves windowManager empty; TearDown()
    // relies on that to tell whether there is something to clean up.
    void SetUp() override
    {
        if (!test::inDesktopSession())
            GTEST_SKIP() << "needs tests/desktop/session";
        testing::ensureQtApplication<QApplication>();
        testing::TestHome::get().reset();
        // Noted before openbox starts, so TearDown() can tell which root properties were added
        // during the test.
        before = probe.rootProperties();
        windowManager = std::make_unique<testing::ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
        // A window manager announces itself by owning the WM_S0 selection of the first screen.
        // Opening the window before that would show it unmanaged, and the close and minimum size
        // checks need a manager.
        ASSERT_TRUE(runEventsUntil([this] { return probe.hasSelectionOwner("WM_S0"); }, 10s));
        inbox = std::make_unique<Inbox>(scheduler,
            Inbox::Setup{
                testing::TestHome::get().config / "inbox.json", Calendar("UTC", Calendar::Weekday::Monday), "en_US"});
        const auto now = scheduler.wallNow();
        // The notes are one, two and three hours old, so ids[0] is the newest and ids[2] the
        // oldest.
        for (int i = 0; i < 3; ++i) {
            InboxEntry entry = testing::makeEntry(
                InboxEntry::Kind::note, "note text " + std::to_string(i), now - std::chrono::hours(i + 1), true);
            entry.title = "Note " + std::to_string(i);
            ids.push_back(entry.id);
            entries.push_back(entry);
        }
        inbox->setEntries(entries);
        model.setActions(&actions);
    }

    // Also runs after a skipped SetUp(). The window goes first, then the manager, and the root
    // properties last, so a manager that is still running cannot write them again. They belong to
    // the X server and would otherwise stay for later tests in the session.
    void TearDown() override
    {
        window.reset();
        if (!windowManager)
            return;
        windowManager.reset();
        for (const std::string& name : probe.rootProperties()) {
            if (std::find(before.begin(), before.end(), name) == before.end())
                probe.deleteRootProperty(name);
        }
    }

    // Asks the X server, not Qt, so it shows what is really on screen.
    bool viewable() { return probe.isViewable(window->winId()); }

    // The window is declared last and so is destroyed first, before the model, store and scheduler
    // it was built with.
    test::X11Probe probe;
    std::vector<std::string> before;
    std::unique_ptr<testing::ChildProcess> windowManager;
    QtScheduler scheduler;
    std::unique_ptr<Inbox> inbox;
    std::vector<QUuid> ids;
    std::vector<InboxEntry> entries;
    PanelModel model{scheduler};
    FakePanelActions actions;
    std::unique_ptr<NotesWindow> window;
};

TEST_F(NotesDesktopTest, WindowShowsHidesOnCloseAndComesBackTheSame)
{
    NotesWindow::Setup setup;
    setup.title = QStringLiteral("Tamblor Notes");
    setup.firstSize = QSize(900, 600);
    window = std::make_unique<NotesWindow>(model, *inbox, scheduler, setup);
    window->open();
    // Being shown and being managed are separate steps in X, and activation follows later still,
    // so each is waited for.
    ASSERT_TRUE(runEventsUntil([this] { return viewable() && probe.isManagedClient(window->winId()); }, 5s));
    ASSERT_TRUE(runEventsUntil([this] { return window->isActiveWindow(); }, 5s));
    EXPECT_TRUE(window->isVisibleAndActive());
    // With no earlier choice the window opens on the newest note.
    EXPECT_EQ(window->view()->selected(), ids[0]);

    // The window manager's own close (Alt+F4 in openbox) only hides it.
    ASSERT_TRUE(xdotool("key --clearmodifiers alt+F4"));
    ASSERT_TRUE(runEventsUntil([this] { return !viewable(); }, 5s));
    // The server has already unmapped the window; Qt must agree that it is hidden, while the
    // object lives on and can be opened again.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isVisibleAndActive());

    // Taken while the window is hidden, then compared once it is back, together with the selected
    // note.
    const QSize size = window->size();
    window->open();
    ASSERT_TRUE(runEventsUntil([this] { return viewable(); }, 5s));
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->view()->selected(), ids[0]);

    // Smaller than its minimum is refused, by Qt and by the window manager.
    ASSERT_TRUE(xdotool("windowsize " + std::to_string(window->winId()) + " 400 300"));
    // A refused resize gives no event to wait for, so the test allows a fixed time in which a
    // wrong size could show up.
    runEventsFor(300ms);
    // The request was for 400 by 300; the window must stay at 760 by 480 or more.
    EXPECT_GE(window->width(), 760);
    EXPECT_GE(window->height(), 480);
}

TEST_F(NotesDesktopTest, RealPointerOverARowShowsEditAndDeleteAndAClickOpensIt)
{
    window = std::make_unique<NotesWindow>(model, *inbox, scheduler, NotesWindow::Setup{});
    window->open();
    ASSERT_TRUE(runEventsUntil([this] { return viewable() && window->isActiveWindow(); }, 5s));
    // The row's position is read once below and used for both moving and clicking, so the layout
    // should have settled by then.
    runEventsFor(200ms);
    NoteRow* row = nullptr;
    // Found by note id, so the test does not depend on where the list places the row.
    for (NoteRow* candidate : window->view()->list()->rows()) {
        if (candidate->entry().id == ids[2])
            row = candidate;
    }
    ASSERT_NE(row, nullptr);
    // Halfway down but only a third of the way across, in screen coordinates as xdotool needs
    // them. The click later uses the same point and has to open the note, so it must not land on
    // Edit or Delete.
    const QPoint centre = row->mapToGlobal(QPoint(row->width() / 3, row->height() / 2));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y())));
    ASSERT_TRUE(runEventsUntil([row] { return row->hovering(); }, 5s));
    auto* edit = row->findChild<QWidget*>(QStringLiteral("rowEdit"));
    auto* remove = row->findChild<QWidget*>(QStringLiteral("rowDelete"));
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(remove->isVisible());

    probe.click(centre.x(), centre.y());
    // Selection, model and detail view are three separate places that must all name the clicked
    // note. ids[2] is the oldest, so it cannot be the note selected on opening.
    ASSERT_TRUE(runEventsUntil([this] { return window->view()->selected() == ids[2]; }, 5s));
    EXPECT_EQ(model->windowNoteID, ids[2]);
    ASSERT_NE(window->view()->detail(), nullptr);
    EXPECT_EQ(window->view()->detail()->noteID(), ids[2]);

    // Away from the row, the time comes back.
    ASSERT_TRUE(xdotool("mousemove 1 1"));
    EXPECT_TRUE(runEventsUntil([row] { return !row->hovering(); }, 5s));
}

} // namespace
} // namespace tamblor
