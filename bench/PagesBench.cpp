// The full pages on the main thread, offscreen: the model picker with a 500-model catalogue shown
// for the first time (goal ≤ 30 ms) and one host range arriving while it is shown (≤ 3 ms); a
// keystroke in the history search over 5,000 saved dictations, grouping included (≤ 8 ms).
// cmake --preset bench && cmake --build --preset bench --target pages_bench && build/bench/bin/pages_bench
#include "BenchTiming.h"

#include "cleanup/OpenRouterCatalog.h"
#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/pages/HistoryView.h"
#include "panel/pages/LazyColumn.h"
#include "panel/pages/ModelPickerView.h"
#include "panel/pages/SearchField.h"
#include "settings/DictationHistory.h"
#include "standins/GeneratedCatalog.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace tamblor;
using bench::Clock;

namespace {

// Times two pages as a user meets them and prints the median and 90th percentile of 30 samples
// beside a goal; the goal is for the reader and doesn't affect the exit code. The picker is built
// anew in every round, shown, and then given one cost range. The history page is built once and
// gets a new search text per round. Both share one model and one virtual scheduler, and each
// sample ends only after settle has delivered the events Qt had queued, so that work is part of
// the time.
void report(const char* what, std::vector<double> samples, double goal)
{
    std::printf("%-52s median %7.2f ms  p90 %7.2f ms  (goal <= %.0f ms)\n", what, bench::median(samples),
        bench::percentile(samples, 0.9), goal);
}

// No event loop runs in this program, so queued events such as layout requests wait until they are
// sent here, synchronously.
void settle()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plugin while it is constructed;
    // the 1 replaces a value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    constexpr int runs = 30;

    // The picker, first show and an arriving range.
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    const auto catalog = OpenRouterCatalog::parse(test::generateCatalog(500).modelsReply);
    // The catalogue, favourites, routing and key flag change in one step, and the work this posts
    // is run before the first sample. The favourites need at least 41 models, as the highest index
    // is 40.
    model.modify([&](PanelModel::State& state) {
        state.models = catalog;
        state.favoriteIDs = {catalog[3].id, catalog[10].id, catalog[40].id};
        state.routing = OpenRouterRouting::throughput;
        state.hasOpenRouterKey = true;
    });
    scheduler.runPending();
    std::vector<double> firstShow;
    std::vector<double> rangeArrives;
    for (int run = 0; run < runs; ++run) {
        // Takes away the range that the round before added, so that the one arriving below is a
        // real change each time.
        model.set(&PanelModel::State::hostRanges, std::map<std::string, CostRange>{});
        scheduler.runPending();
        QWidget root;
        Design::apply(root, Design::Appearance::light);
        // The bare root window and its styling stay outside the sample; building the page, sizing,
        // showing and settling are inside. The root owns the page and deletes it at the end of the
        // round.
        const auto start = Clock::now();
        auto* page = new ModelPickerView(model, scheduler, "https://openrouter.ai", &root);
        root.resize(page->size());
        root.show();
        settle();
        firstShow.push_back(bench::ms(Clock::now() - start));

        // A range for a model whose row is on screen.
        std::string id;
        for (const std::string& key : page->list()->visibleKeys()) {
            if (!key.starts_with("section:")) {
                // Cuts the key after its first colon, so an id that has a colon itself stays
                // whole: "row:a/b:free" gives "a/b:free".
                id = key.substr(key.find(':') + 1);
                break;
            }
        }
        const auto arrive = Clock::now();
        model.modify([&](PanelModel::State& state) { state.hostRanges[id] = CostRange{0.00001, 0.009}; });
        scheduler.runPending();
        settle();
        rangeArrives.push_back(bench::ms(Clock::now() - arrive));
    }
    report("model picker, 500 models, first show", firstShow, 30);
    report("model picker, one host range arrives", rangeArrives, 3);

    // A history search keystroke.
    QTemporaryDir folder;
    DictationHistory history(std::filesystem::path(folder.path().toStdString()) / "history.json");
    history.previewOnly = true;
    std::vector<SavedDictation> entries;
    const auto now = scheduler.wallNow();
    const char* apps[] = {"Slack", "Thunderbird", "Firefox", "Code", ""};
    for (int i = 0; i < 5000; ++i) {
        SavedDictation entry;
        // Newest first, 7 minutes apart, so the 5,000 entries spread over about 24 days for the
        // grouping.
        entry.date = now - std::chrono::minutes(7 * i);
        entry.text = fmt::format("Dictation {} about the quarterly budget review and the café opening on Friday", i);
        if (i % 3 == 0)
            entry.original = fmt::format("uh dictation {} about the budget", i);
        // The fifth name is empty, so 1,000 of the entries have no app.
        entry.app = apps[i % 5];
        entries.push_back(std::move(entry));
    }
    history.setEntries(std::move(entries));
    QWidget root;
    Design::apply(root, Design::Appearance::light);
    auto* page = new HistoryView(
        model, scheduler, history, Calendar("Europe/Berlin", Calendar::Weekday::Monday), 560, "en_US", &root);
    root.resize(page->size());
    root.show();
    // Finishes the first show, which would otherwise count towards the first keystroke.
    settle();
    std::vector<double> keystrokes;
    const QString words[] = {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"), QStringLiteral("cafe"),
        QStringLiteral("cafe b"), QStringLiteral("cafe bu")};
    for (int run = 0; run < runs; ++run) {
        // Neighbouring rounds never use the same text, so each setText is a real change. After
        // "cafe bu" the search starts over with "c", and that step is timed as a keystroke too.
        const QString& text = words[run % 6];
        const auto start = Clock::now();
        page->searchField()->lineEdit()->setText(text);
        settle();
        keystrokes.push_back(bench::ms(Clock::now() - start));
    }
    report("history search keystroke, 5,000 entries", keystrokes, 8);
    return 0;
}
