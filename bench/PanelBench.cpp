// The panel's pop-up on the application object (simulated services): a tray click to the pop-up
// painted, the first time (the panel is made) and later (goals <= 150 ms and <= 30 ms); a whole
// refresh (every owner's slice writer, the model's one notice, the views that follow it redrawn and
// painted); and one notice of the dictation controller (its status and dictation slices) the same
// way, which redraws only the views that read those. Real X windows when run inside
// tests/desktop/session, else offscreen:
// cmake --preset bench && cmake --build --preset bench && tests/desktop/session build/bench/bin/panel_bench
#include "BenchTiming.h"

#include "app/AppTestSupport.h"
#include "app/PopoverHost.h"
#include "dictation/DictationController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace tamblor;
using namespace tamblor::testing;

// Notes when a widget of the pop-up has been painted.
class PaintWatch final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = true;
        return false;
    }
};

// Runs the program's posted work and Qt's events until something was painted, as
// the main loop does after a change; the time from `start` (at most 2 s: nothing painted).
double untilPainted(AppFixture& fixture, PaintWatch& watch, bench::Clock::time_point start)
{
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 2000) {
        fixture.scheduler.runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return bench::ms(bench::Clock::now() - start);
}

double clickAndWaitForPaint(AppFixture& fixture, PaintWatch& watch)
{
    watch.painted = false;
    const auto start = bench::Clock::now();
    fixture.statusItem.onClick();
    return untilPainted(fixture, watch, start);
}

} // namespace

int main(int argc, char** argv)
{
    const bool desktop = std::getenv("TAMBLOR_TEST_DESKTOP") != nullptr;
    if (!desktop)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    AppFixture fixture;
    fixture.settleFirstRun();
    fixture.start();
    fixture.scheduler.runPending();
    AppDelegate& app = *fixture.app;
    PopoverHost& host = *app.partsForTests().popoverHost;
    PaintWatch watch;
    application.installEventFilter(&watch);

    const double first = clickAndWaitForPaint(fixture, watch);
    std::vector<double> later;
    for (int i = 0; i < 30; ++i) {
        host.togglePanel(); // closes
        fixture.scheduler.runPending();
        QCoreApplication::processEvents();
        later.push_back(clickAndWaitForPaint(fixture, watch));
    }
    if (!host.isShown()) {
        std::fprintf(stderr, "panel_bench: the pop-up didn't open\n");
        return 1;
    }

    // A whole refresh with one thing to show changed: the on/off switch, stored as the program
    // stores it.
    std::vector<double> refreshes;
    for (int round = 1; round <= 200; ++round) {
        fixture.defaults.setValue("enabled", round % 2 == 0);
        watch.painted = false;
        const auto start = bench::Clock::now();
        app.refreshPanel();
        refreshes.push_back(untilPainted(fixture, watch, start));
    }

    // The controller's own notice, as a dictation starts and ends: its state alternates.
    DictationController& controller = *app.partsForTests().controller;
    std::vector<double> notices;
    for (int round = 1; round <= 200; ++round) {
        watch.painted = false;
        const auto start = bench::Clock::now();
        controller.setState(round % 2 ? DictationController::State::processing() : DictationController::State::idle());
        notices.push_back(untilPainted(fixture, watch, start));
    }
    controller.setState(DictationController::State::idle());

    std::printf("panel_bench (%s)\n", desktop ? "X11" : "offscreen");
    std::printf("  tray click to pop-up painted, first:  %.1f ms (goal <= 150)\n", first);
    std::printf("  tray click to pop-up painted, later:  median %.1f ms, p90 %.1f ms (goal <= 30)\n",
        bench::median(later), bench::percentile(later, 0.9));
    std::printf("  whole refresh to page painted: median %.2f ms, p90 %.2f ms\n", bench::median(refreshes),
        bench::percentile(refreshes, 0.9));
    std::printf("  dictation controller's notice to page painted: median %.2f ms, p90 %.2f ms\n",
        bench::median(notices), bench::percentile(notices, 0.9));
    fixture.quit();
    return 0;
}
