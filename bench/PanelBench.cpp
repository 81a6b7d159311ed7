// The panel's pop-up: a tray click to the pop-up painted, the first time (the panel is made) and
// later (goals ≤ 150 ms and ≤ 30 ms), one full refresh of the model to the visible page updated and
// painted, and one notice of the dictation controller (its status and dictation slices) the same
// way, which redraws only the views that read those. Real X windows when run inside tests/desktop/session, else
// offscreen: cmake --preset bench && cmake --build --preset bench && tests/desktop/session build/bench/bin/panel_bench
#include "BenchTiming.h"
#include "app/HotkeyCapture.h"
#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "platform/sim/SimKeyEvents.h"
#include "support/QtScheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace tamblor;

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

double openAndWaitForPaint(PopoverHost& host, PaintWatch& watch)
{
    watch.painted = false;
    const auto start = bench::Clock::now();
    host.togglePanel();
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return bench::ms(bench::Clock::now() - start);
}

void fill(PanelModel& model, int round)
{
    model.modify([round](PanelModel::State& s) {
        s.status = round % 2 ? PanelModel::Status::listening : PanelModel::Status::ready;
        s.hotkeyName = "Right Alt";
        s.enabled = true;
        s.transcriptionEngine = round % 3 ? "local" : "groq";
        s.warnings = {"Settings file problem: line " + std::to_string(round)};
        s.models.assign(500, OpenRouterModel{});
    });
}

// What the dictation controller's notice writes: the status line and the last dictation.
void dictationNotice(PanelModel& model, int round)
{
    model.modify({PanelSlice::status, PanelSlice::dictation}, [round](PanelModel::State& s) {
        s.status = round % 2 ? PanelModel::Status::listening : PanelModel::Status::ready;
        s.lastTranscript = "Round " + std::to_string(round) + " of the dictation notice.";
        s.canRetry = round % 2 == 0;
    });
}

} // namespace

int main(int argc, char** argv)
{
    const bool desktop = std::getenv("TAMBLOR_TEST_DESKTOP") != nullptr;
    if (!desktop)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QtScheduler scheduler;
    PanelModel model(scheduler);
    SimKeyEvents keys;
    HotkeyCapture capture(model, keys, scheduler, {});
    PopoverHost host(model, scheduler, nullptr, capture, {},
        {[] { return std::optional<QRect>(QRect(1200, 0, 32, 32)); }, [&model] { fill(model, 0); }, {}, {}});
    PaintWatch watch;
    app.installEventFilter(&watch);

    const double first = openAndWaitForPaint(host, watch);
    std::vector<double> later;
    for (int i = 0; i < 30; ++i) {
        host.togglePanel(); // closes
        QCoreApplication::processEvents();
        later.push_back(openAndWaitForPaint(host, watch));
    }

    std::vector<double> updates;
    PanelView& view = *host.popover()->panelView();
    for (int round = 1; round <= 200; ++round) {
        const auto start = bench::Clock::now();
        fill(model, round);
        QCoreApplication::sendPostedEvents(); // the model's one change notice
        QCoreApplication::processEvents();
        view.repaint();
        updates.push_back(bench::ms(bench::Clock::now() - start));
    }

    std::vector<double> notices;
    for (int round = 1; round <= 200; ++round) {
        const auto start = bench::Clock::now();
        dictationNotice(model, round);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        view.repaint();
        notices.push_back(bench::ms(bench::Clock::now() - start));
    }

    std::printf("panel_bench (%s)\n", desktop ? "X11" : "offscreen");
    std::printf("  tray click to pop-up painted, first:  %.1f ms (goal <= 150)\n", first);
    std::printf("  tray click to pop-up painted, later:  median %.1f ms, p90 %.1f ms (goal <= 30)\n",
        bench::median(later), bench::percentile(later, 0.9));
    std::printf("  full refresh to page updated+painted: median %.2f ms, p90 %.2f ms\n", bench::median(updates),
        bench::percentile(updates, 0.9));
    std::printf("  dictation notice to page updated+painted: median %.2f ms, p90 %.2f ms\n", bench::median(notices),
        bench::percentile(notices, 0.9));
    return 0;
}
