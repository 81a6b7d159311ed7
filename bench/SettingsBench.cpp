// The Settings tab's main-thread cost, offscreen: its first show (goal ≤ 40 ms) and one in-place
// update after a refresh of the panel model (goal ≤ 4 ms median).
//   cmake --preset bench && cmake --build --preset bench && build/bench/bin/settings_bench
#include "BenchTiming.h"

#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/settings/SettingsTab.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

using namespace tamblor;

// Fills a panel model with state that varies by turn, then times a SettingsTab built on it and the
// same kind of tab following changes to the model. The model is filled once before any tab exists.
// Each firstShow puts a new widget tree into root, and the last one stays alive for the update
// loops to work on. No Qt event loop runs here, so each timed span itself runs the scheduler's
// pending work and sends the posted events before it reads the clock again.
void fill(PanelModel::State& s, int turn)
{
    s.sounds = turn % 2 == 0;
    // The turn number here and in sendCommands makes each turn differ from the one before, even
    // where other fields repeat: turns 1 and 2 both keep history for 30 days.
    s.engineSummary = "Local whisper.cpp · small.en-q8_0 · turn " + std::to_string(turn);
    s.historyKeepDays = turn % 3 == 0 ? 7 : 30;
    s.sendCommands = {"send message", "press enter", std::to_string(turn)};
    s.routing = turn % 2 == 0 ? OpenRouterRouting::latency : OpenRouterRouting::balanced;
    s.permissions = {{"Privacy_Microphone", "Microphone", "", true},
        {"Privacy_ListenEvent", "Input Monitoring", "", turn % 2 == 0},
        {"Privacy_Accessibility", "Accessibility", "", true}};
}

// The tab built, shown and laid out in a panel root; the time to that point.
double firstShow(VirtualScheduler& scheduler, PanelModel& model, std::unique_ptr<QWidget>& root)
{
    const auto start = bench::Clock::now();
    // From the second call on, this also destroys the previous root and its tab, inside the timed
    // span.
    root = std::make_unique<QWidget>();
    root->setFixedWidth(360);
    auto* column = new QVBoxLayout(root.get());
    column->setContentsMargins(16, 0, 16, 12);
    column->addWidget(new SettingsTab(model, nullptr));
    Design::apply(*root, Design::Appearance::light);
    root->resize(360, root->heightForWidth(360));
    root->show();
    QCoreApplication::sendPostedEvents();
    scheduler.runPending();
    return bench::ms(bench::Clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    // The 0 keeps a platform the caller has already set. It must come before QApplication, which
    // loads the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    model.modify([](PanelModel::State& s) { fill(s, 0); });

    std::unique_ptr<QWidget> root;
    // Timed apart so that one-time costs stay out of the median.
    const double veryFirst = firstShow(scheduler, model, root);
    std::vector<double> shows;
    for (int i = 0; i < 20; ++i)
        shows.push_back(firstShow(scheduler, model, root));

    std::vector<double> updates;
    // Starts at 1 because the model already holds turn 0.
    for (int turn = 1; turn <= 300; ++turn) {
        const auto start = bench::Clock::now();
        model.modify([turn](PanelModel::State& s) { fill(s, turn); });
        // The scheduler goes first here, so events posted by its work are still sent within the
        // timing.
        scheduler.runPending();
        QCoreApplication::sendPostedEvents();
        updates.push_back(bench::ms(bench::Clock::now() - start));
    }
    // A refresh that changes nothing (the shell rewrites every field on each refresh).
    std::vector<double> unchanged;
    for (int turn = 0; turn < 300; ++turn) {
        const auto start = bench::Clock::now();
        model.modify([](PanelModel::State&) {});
        scheduler.runPending();
        QCoreApplication::sendPostedEvents();
        unchanged.push_back(bench::ms(bench::Clock::now() - start));
    }
    std::printf("first show of the Settings tab: %.1f ms the very first time, median %.1f ms, p90 %.1f ms "
                "(goal <= 40 ms)\n",
        veryFirst, bench::median(shows), bench::percentile(shows, 0.9));
    std::printf("in-place update after a refresh: median %.2f ms, p90 %.2f ms (goal <= 4 ms median)\n",
        bench::median(updates), bench::percentile(updates, 0.9));
    std::printf("in-place update after a refresh that changed nothing: median %.2f ms\n", bench::median(unchanged));
    return 0;
}
