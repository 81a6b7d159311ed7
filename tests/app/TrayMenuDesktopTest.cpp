// The tray icon's menu open on the session's X server while the program changes what it shows (a
// dictation starting to wait for the keyboard changes its status line): the menu keeps the
// keyboard throughout, so an Escape or a key pressed meanwhile still reaches the menu, never the
// window beneath it. A probe on a connection of its own asks, as the program does, without
// taking the keyboard.
#include "app/StatusMenu.h"
#include "app/TrayStatusItem.h"
#include "cleanup/OpenRouterCatalog.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "Polling.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

class TrayMenuDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop session (tests/desktop/session)";
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "tray-menu-test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        Files::writeAtomically(catalogFile, R"({"data": []})");
        catalog = std::make_unique<OpenRouterCatalog>(scheduler, pool, "http://127.0.0.1:9", catalogFile);
    }
    void TearDown() override
    {
        catalog.reset();
        pool.shutdown();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        return test::pollUntil(done, limit, [] { QCoreApplication::processEvents(); });
    }
    // Lets the menu handle what the change brought for a while.
    void runEventsFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
    }

    const testing::TestHome& home = testing::TestHome::get();
    std::filesystem::path catalogFile = home.root / "tray-menu-catalogue.json";
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 1, "tray-menu-test"};
    std::unique_ptr<OpenRouterCatalog> catalog;
};

QString statusLine(const QMenu& menu)
{
    return menu.actions().isEmpty() ? QString() : menu.actions().front()->iconText();
}

const QAction* titled(const QMenu& menu, const QString& prefix)
{
    for (const QAction* action : menu.actions()) {
        if (action->iconText().startsWith(prefix))
            return action;
    }
    return nullptr;
}

TEST_F(TrayMenuDesktopTest, TheOpenMenuKeepsTheKeyboardWhileWhatItShowsChanges)
{
    StatusMenuState state;
    state.phase = StatusMenuState::Phase::processing;
    state.controllerIdle = false;
    state.lastRecordingSamples = 16000 * 5;
    TrayStatusItem tray;
    tray.setMenu(StatusMenu::build(state, *catalog));
    QMenu& menu = tray.menu();
    menu.popup(QPoint(200, 200));
    X11KeyboardGrab probe;
    ASSERT_TRUE(waitFor([&] { return menu.isVisible() && probe.isHeldElsewhere(); })) << "the menu took no keyboard";

    // Asked over and over from another thread while the menu changes: a moment without the grab
    // shows as one answer "not held".
    std::atomic<bool> probing = true;
    std::atomic<int> asked = 0;
    std::atomic<int> free = 0;
    std::thread prober([&] {
        X11KeyboardGrab own;
        while (probing) {
            if (!own.isHeldElsewhere())
                ++free;
            ++asked;
        }
    });
    using Phase = StatusMenuState::Phase;
    for (int change = 0; change < 12; ++change) {
        // The status line, and what a dictation's end enables (Retry, Copy).
        state.phase = change % 2 == 0 ? Phase::waitingForKeyboard : Phase::processing;
        state.controllerIdle = change % 3 == 2;
        state.hasLastTranscript = change % 4 >= 2;
        tray.setMenu(StatusMenu::build(state, *catalog));
        runEventsFor(60ms);
    }
    // A line that comes with a change (a note whose transcription failed, kept for a retry).
    state.failedNoteSamples = 16000 * 3;
    tray.setMenu(StatusMenu::build(state, *catalog));
    runEventsFor(60ms);
    probing = false;
    prober.join();

    EXPECT_GT(asked.load(), 12);
    EXPECT_EQ(free.load(), 0) << "the menu let go of the keyboard " << free.load() << " times of " << asked.load()
                              << " while it changed";
    EXPECT_TRUE(menu.isVisible());
    // The last change that the open menu could show in place: its status line and enabled items.
    EXPECT_EQ(statusLine(menu).toStdString(), "Tamblor — Transcribing…");
    const QAction* copy = titled(menu, QStringLiteral("Copy Last Transcript"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isEnabled());

    // The new line is there when the menu opens next.
    menu.close();
    ASSERT_TRUE(waitFor([&] { return !menu.isVisible() && !probe.isHeldElsewhere(); }));
    runEventsFor(20ms);
    EXPECT_TRUE(titled(menu, QStringLiteral("Retry Note Recording")));
    menu.popup(QPoint(200, 200));
    EXPECT_TRUE(waitFor([&] { return menu.isVisible() && probe.isHeldElsewhere(); }));
    EXPECT_TRUE(titled(menu, QStringLiteral("Retry Note Recording")));
    menu.close();
    EXPECT_TRUE(waitFor([&] { return !menu.isVisible() && !probe.isHeldElsewhere(); }));
}

} // namespace
} // namespace tamblor
