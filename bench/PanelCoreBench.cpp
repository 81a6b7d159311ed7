// The application's side of the panel and the tray menu, with a 500-model catalogue:
// refreshPanel() up to the model's one change notice, and one menu rebuild (the menu built as data
// from the state of things, compared, and turned into Qt actions). Run: build/bench/bin/panel_core_bench
#include "BenchTiming.h"

#include "app/AppTestSupport.h"
#include "app/StatusMenu.h"
#include "cleanup/OpenRouterCatalog.h"
#include "panel/PanelModel.h"
#include "standins/GeneratedCatalog.h"
#include "support/Files.h"

#include <QApplication>
#include <QMenu>

#include <fmt/format.h>

#include <cstdio>

using namespace tamblor;
using namespace tamblor::testing;

// Starts the whole application on prepared files and times three things in turn: a panel refresh,
// a rebuild of the tray menu into a Qt menu, and a menu build that is only compared with the shown
// one. The application's state is left alone between rounds, so the samples show the cost of
// repeating the work.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    AppFixture fixture;
    fixture.settleFirstRun();
    // The model cache and the settings have to be on disk before start(). The count printed below
    // tells whether the catalogue was taken up.
    Files::writeAtomically(OpenRouterCatalog::defaultCacheFile(), test::generateCatalog(500).modelsReply);
    Files::writeAtomically(
        fixture.configFile(), R"({"cleanup": {"provider": "openrouter", "openrouterFavorites": ["a/1", "b/2"]}})");
    fixture.start();
    fixture.scheduler.runPending();
    AppDelegate& app = *fixture.app;
    std::printf("catalogue: %zu models\n", app.partsForTests().catalog.models().size());

    int notices = 0;
    // Connected after the start-up work has run, so the count covers the 200 refreshes: a total of
    // 200 means one notice per refresh.
    QObject::connect(&app.partsForTests().panelModel, &PanelModel::changed, [&] { ++notices; });
    std::vector<double> refresh;
    for (int round = 0; round < 200; ++round) {
        const auto start = bench::Clock::now();
        app.refreshPanel();
        // Belongs to the sample: the refresh leaves posted work behind, and this runs it.
        fixture.scheduler.runPending();
        refresh.push_back(bench::ms(bench::Clock::now() - start));
    }
    std::printf("refreshPanel + change notice: median %.3f ms, p95 %.3f ms (%d notices for 200 refreshes)\n",
        bench::median(refresh), bench::percentile(refresh, 0.95), notices);

    QMenu menu;
    std::vector<double> rebuild;
    std::size_t entries = 0;
    for (int round = 0; round < 100; ++round) {
        const auto start = bench::Clock::now();
        const std::vector<MenuEntry> built = app.partsForTests().trayMenu.build();
        // The same QMenu is filled each round, with a callback that does nothing because no entry
        // is ever chosen.
        StatusMenu::fill(menu, built, [](const std::string&, const std::string&) {});
        rebuild.push_back(bench::ms(bench::Clock::now() - start));
        entries = built.size();
        // Without an event loop, objects given to deleteLater would pile up from round to round;
        // they are deleted here, after the sample was taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("menu build + Qt actions: median %.3f ms, p95 %.3f ms (%zu top-level entries)\n",
        bench::median(rebuild), bench::percentile(rebuild, 0.95), entries);

    std::vector<double> unchanged;
    for (int round = 0; round < 100; ++round) {
        const auto start = bench::Clock::now();
        const std::vector<MenuEntry> built = app.partsForTests().trayMenu.build();
        // With no menu shown yet, the left side ends the test and the sample holds the build
        // alone.
        const bool same = app.partsForTests().trayMenu.shown() && *app.partsForTests().trayMenu.shown() == built;
        (void)same;
        unchanged.push_back(bench::ms(bench::Clock::now() - start));
    }
    std::printf("menu build + compare (unchanged, no Qt work): median %.3f ms\n", bench::median(unchanged));
    return 0;
}
