// The real pill window on the test session's X server: it never takes the focus or a click from
// the application being typed into, goes below the caret, and shows the desktop through its
// corners with and without a compositing manager.
#include "PillOnScreen.h"
#include "PillTestSupport.h"
#include "X11Probe.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "pill/PillWindow.h"
#include "pill/PillWindowController.h"
#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "platform/linux/QtScreens.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"
#include "text/TextCursor.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using test::FixtureProcess;
using testing::runEventsFor;
using testing::runEventsUntil;
using Strings = std::vector<std::string>;

// A helper program (openbox, xcompmgr) that runs while the test does: started, awaited until it
// owns its X selection, and stopped by its process id; the root window properties it left behind
// are removed, so later tests on the same X server find the desktop as it was.
class DesktopHelper final {
public:
    DesktopHelper(test::X11Probe& probe, std::vector<std::string> command, const std::string& selection)
        : m_probe(probe)
        , m_before(probe.rootProperties())
        , m_process(std::move(command))
    {
        m_running = runEventsUntil([&] { return probe.hasSelectionOwner(selection); }, 10s);
    }
    ~DesktopHelper()
    {
        m_process.stop();
        for (const std::string& name : m_probe.rootProperties()) {
            if (std::find(m_before.begin(), m_before.end(), name) == m_before.end())
                m_probe.deleteRootProperty(name);
        }
    }
    bool isRunning() const { return m_running; }

private:
    test::X11Probe& m_probe;
    std::vector<std::string> m_before;
    testing::ChildProcess m_process;
    bool m_running = false;
};

// The pill with the real desktop services: Qt screens, the X server, the accessibility bus.
struct PillOnTheDesktop {
    void start(std::optional<TextDesktop> desktop)
    {
        pill = std::make_unique<PillWindowController>(scheduler, screens, std::move(desktop));
    }

    // Shows a phase and waits until the X server shows the window.
    bool show(const PillModel::Phase& phase, test::X11Probe& probe)
    {
        pill->show(phase);
        return runEventsUntil([&] { return probe.isViewable(pill->panel().winId()); }, 5s);
    }
    bool hide(test::X11Probe& probe)
    {
        pill->hide();
        return runEventsUntil([&] { return !probe.isViewable(pill->panel().winId()); }, 5s);
    }

    QtScheduler scheduler;
    QtScreens screens;
    std::unique_ptr<PillWindowController> pill;
};

// A desktop test run twice: without and with a helper program (window manager, compositor).
class WithAndWithout : public ::testing::TestWithParam<bool> {
protected:
    // Skips outside the desktop session; starts the helper when the parameter asks for it.
    void start(Strings command, const std::string& selection)
    {
        if (!test::inDesktopSession())
            GTEST_SKIP() << "needs tests/desktop/session";
        test::ensurePillApplication(false);
        if (GetParam()) {
            helper = std::make_unique<DesktopHelper>(probe, std::move(command), selection);
            ASSERT_TRUE(helper->isRunning());
        } else {
            ASSERT_FALSE(probe.hasSelectionOwner(selection));
        }
    }

    test::X11Probe probe;
    std::unique_ptr<DesktopHelper> helper;
};

// With and without a window manager (openbox).
class PillDesktopTest : public WithAndWithout {
protected:
    void SetUp() override
    {
        start({"openbox", "--sm-disable"}, "WM_S0");
        if (IsSkipped() || HasFatalFailure())
            return;
        live = std::make_unique<test::LiveDesktop>();
        fixture = std::make_unique<FixtureProcess>();
        onScreen = std::make_unique<PillOnTheDesktop>();
        pool = std::make_unique<WorkerPool>(&onScreen->scheduler, 1, "pill-accessibility");
        desktop.accessibility = &live->accessibility;
        desktop.workspace = &live->workspace;
        desktop.scheduler = &onScreen->scheduler;
        desktop.background = pool.get();
        onScreen->start(desktop);
    }

    void TearDown() override
    {
        if (pool)
            pool->shutdown();
        onScreen.reset();
        fixture.reset();
        helper.reset();
    }

    PillWindowController& pill() { return *onScreen->pill; }

    // The keyboard focus as AT-SPI reports it: the fixture's field of this role.
    bool accessibleFocusIs(const std::string& role)
    {
        const auto answer = live->accessibility.focusedElement();
        return answer.element && live->accessibility.processId(answer.element) == fixture->pid()
            && live->accessibility.role(answer.element) == role;
    }

    std::unique_ptr<test::LiveDesktop> live;
    std::unique_ptr<FixtureProcess> fixture;
    std::unique_ptr<PillOnTheDesktop> onScreen;
    std::unique_ptr<WorkerPool> pool;
    TextDesktop desktop;
};

INSTANTIATE_TEST_SUITE_P(WindowManager, PillDesktopTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "openbox" : "none";
});

TEST_P(PillDesktopTest, NeverTakesTheFocusOrTheKeys)
{
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    runEventsFor(100ms);
    const unsigned long focus = probe.inputFocus();
    const std::vector<PillModel::Phase> phases = {
        PillModel::Listening{RecordingMode::hold},
        PillModel::Listening{RecordingMode::handsFree},
        PillModel::Transcribing{},
        PillModel::Message{"No speech heard", true},
        PillModel::Notice{"Note saved", "note.text"},
        PillModel::Compare{"Edited", "pencil", "before", "after"},
    };
    std::string typed;
    for (const char* position : {"bottom", "top", "cursor"}) {
        pill().setPosition(position);
        for (int round = 0; round < 2; ++round) {
            for (const PillModel::Phase& phase : phases) {
                ASSERT_TRUE(onScreen->show(phase, probe)) << position;
                if (PillModel::isListening(phase))
                    pill().setLive("live words", "");
                runEventsFor(30ms);
                EXPECT_EQ(probe.inputFocus(), focus) << position;
                EXPECT_TRUE(accessibleFocusIs("AXTextField")) << position;
                // Not a window of the window manager: no frame, no taskbar, no switching.
                EXPECT_TRUE(probe.isOverrideRedirect(pill().panel().winId()));
                EXPECT_FALSE(probe.isManagedClient(pill().panel().winId()));
                probe.type("a");
                typed += "a";
                ASSERT_TRUE(onScreen->hide(probe));
            }
        }
    }
    const std::string expected = FixtureProcess::quoted(typed);
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return test::LiveDesktop::text(*fixture, "line") == expected; }));
    EXPECT_EQ(probe.inputFocus(), focus);
}

TEST_P(PillDesktopTest, SitsBelowTheCaretAndLetsClicksThrough)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("hello world")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 11 0"), "ok");
    runEventsFor(100ms);
    // Asked off the main thread, as the program does.
    std::optional<ScreenRect> rect;
    std::thread lookup([&] { rect = TextCursor::screenRect(desktop); });
    lookup.join();
    ASSERT_TRUE(rect);
    pill().setPosition("cursor");
    ASSERT_TRUE(onScreen->show(PillModel::Listening{RecordingMode::hold}, probe));
    const int expectedTop = int(std::lround(rect->y + rect->height + 2));
    ASSERT_TRUE(runEventsUntil([&] { return pill().panel().geometry().top() == expectedTop; }, 5s))
        << "caret " << rect->x << "," << rect->y << " " << rect->height << "; pill at "
        << pill().panel().geometry().top();
    const QRect geometry = pill().panel().geometry();
    const double centre = rect->x + rect->width / 2;
    EXPECT_TRUE(std::abs(geometry.center().x() - centre) <= 1 || geometry.left() == 4) << geometry.left();

    // The multi-line field lies beneath the pill: a click there reaches it.
    probe.click(geometry.center().x(), geometry.top() + 30);
    EXPECT_TRUE(runEventsUntil([&] { return accessibleFocusIs("AXTextArea"); }, 5s));
    EXPECT_TRUE(probe.isViewable(pill().panel().winId()));
}

// With and without a compositing manager (xcompmgr).
class PillCompositingTest : public WithAndWithout {
protected:
    void SetUp() override { start({"xcompmgr"}, "_NET_WM_CM_S0"); }
};

INSTANTIATE_TEST_SUITE_P(Compositor, PillCompositingTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "xcompmgr" : "none";
});

TEST_P(PillCompositingTest, TheDesktopShowsThroughTheCornersAndTheSurface)
{
    PillOnTheDesktop onScreen;
    onScreen.start(std::nullopt);
    onScreen.pill->setPosition("top");
    // A red background where the pill goes.
    const unsigned long background = probe.colouredWindow(300, 0, 680, 200, 0xff0000);
    ASSERT_TRUE(onScreen.show(PillModel::Message{"Done", false}, probe));
    EXPECT_EQ(onScreen.pill->panel().isOpaque(), !GetParam());
    const QRect window = onScreen.pill->panel().geometry();
    const QRectF surface = onScreen.pill->panel().currentLayout().surface->rect;
    const QPoint inside = window.topLeft() + QPointF(surface.center().x(), surface.top() + 3).toPoint();
    const auto red = [](std::uint32_t rgb) { return int(rgb >> 16) & 0xff; };
    const auto greenBlue = [](std::uint32_t rgb) { return int(rgb & 0xffff); };
    // Blended: black at 0.84 over red leaves 0.16 of it; unblended: opaque black.
    const int expectedRed = GetParam() ? 41 : 0;
    const bool painted
        = runEventsUntil([&] { return std::abs(red(probe.pixel(inside.x(), inside.y())) - expectedRed) <= 8; }, 5s);
    EXPECT_TRUE(painted) << std::hex << probe.pixel(inside.x(), inside.y());
    EXPECT_EQ(greenBlue(probe.pixel(inside.x(), inside.y())), 0);
    // The window's corners and the surface's rounded corner show the background.
    for (const QPoint corner : {window.topLeft() + QPoint(1, 1), window.bottomRight() - QPoint(1, 1),
             window.topLeft() + surface.topLeft().toPoint() + QPoint(1, 1)})
        EXPECT_EQ(probe.pixel(corner.x(), corner.y()), 0xff0000u) << corner.x() << "," << corner.y();
    onScreen.hide(probe);
    probe.destroyWindow(background);
}

// The glass looks ask a compositor that blurs (KDE's) for blur behind the pill's surface through
// the window property it reads; without a compositing manager, or in the classic look, the pill's
// window carries no such request.
TEST_P(PillCompositingTest, GlassAsksForBlurBehindTheSurface)
{
    const std::string blurProperty = "_KDE_NET_WM_BLUR_BEHIND_REGION";
    PillOnTheDesktop onScreen;
    onScreen.start(std::nullopt);
    onScreen.pill->setPosition("top");
    onScreen.pill->model().setLook("glass");
    ASSERT_TRUE(onScreen.show(PillModel::Message{"Done", false}, probe));
    const unsigned long window = onScreen.pill->panel().winId();
    const auto blurred = [&] { return probe.cardinals(window, blurProperty).has_value(); };
    if (!GetParam()) {
        runEventsFor(300ms);
        EXPECT_FALSE(blurred());
        onScreen.hide(probe);
        return;
    }
    ASSERT_TRUE(runEventsUntil(blurred, 5s));
    const std::vector<long> values = *probe.cardinals(window, blurProperty);
    ASSERT_FALSE(values.empty());
    ASSERT_EQ(values.size() % 4, 0u);
    QRegion region;
    for (std::size_t i = 0; i < values.size(); i += 4)
        region |= QRect(int(values[i]), int(values[i + 1]), int(values[i + 2]), int(values[i + 3]));
    const QRect surface = onScreen.pill->panel().currentLayout().surface->rect.toAlignedRect();
    EXPECT_TRUE(test::isRoundedShapeOf(region, surface));

    onScreen.pill->model().setLook("classic");
    EXPECT_TRUE(runEventsUntil([&] { return !blurred(); }, 5s));
    onScreen.pill->model().setLook("clear");
    EXPECT_TRUE(runEventsUntil(blurred, 5s));
    onScreen.hide(probe);
}

// Every phase after the one before looks as the pill's own rendering of it: nothing of the
// earlier phase is left on screen (its red bars, its caption, its wider outline).
TEST_P(PillCompositingTest, EachPhaseIsDrawnWholeOverTheOneBefore)
{
    PillOnTheDesktop onScreen;
    onScreen.start(std::nullopt);
    onScreen.pill->setPosition("top");
    const std::uint32_t blue = 0x2050a0;
    const unsigned long background = probe.colouredWindow(300, 0, 680, 200, blue);
    PillModel& model = onScreen.pill->model();
    const std::vector<std::pair<std::string, PillModel::Phase>> phases = {
        {"listening", PillModel::Listening{RecordingMode::hold}},
        {"transcribing", PillModel::Transcribing{}},
        {"no speech", PillModel::Message{"No speech heard", false}},
        {"error", PillModel::Message{"Transcription failed: the service answered HTTP 500", true}},
        {"listening again", PillModel::Listening{RecordingMode::hold}},
        {"notice", PillModel::Notice{"Note saved", "note.text"}},
    };
    for (const auto& [name, phase] : phases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(onScreen.show(phase, probe));
        if (PillModel::isListening(phase)) {
            for (std::size_t i = 0; i < PillModel::levelCount; ++i)
                model.push(0.9f);
        }
        const QRect window = onScreen.pill->panel().geometry();
        const test::PillOnScreen wanted(model, window.size(), QColor(QRgb(blue)), !GetParam());
        QImage shown;
        const bool drawn = runEventsUntil(
            [&] {
                shown = probe.image(window.x(), window.y(), window.width(), window.height());
                return wanted.differences(shown) == 0;
            },
            3s);
        EXPECT_TRUE(drawn) << wanted.differences(shown) << " pixels differ";
        if (!drawn) {
            shown.save(QString::fromStdString("/tmp/pill-" + name + ".png"));
            wanted.expected().save(QString::fromStdString("/tmp/pill-" + name + "-expected.png"));
        }
        if (!PillModel::isListening(phase)) {
            EXPECT_EQ(wanted.recordingColouredBars(shown), 0);
        }
    }
    onScreen.hide(probe);
    probe.destroyWindow(background);
}

} // namespace
} // namespace tamblor
