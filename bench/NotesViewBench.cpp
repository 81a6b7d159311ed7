// The notes views with a large inbox (500 notes with two outputs each), offscreen: filtering and
// grouping the list per keystroke of a search, bringing the Notes window up to date after an inbox
// change, and opening a note of 100,000 characters.
#include "NotesBenchData.h"
#include "notes/Inbox.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NotesList.h"
#include "notes/views/NotesViewSupport.h"
#include "notes/views/NotesWindowView.h"
#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "support/VirtualScheduler.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace tamblor;

namespace {

const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);
const std::string typed = "budget review anna";
// Narrows the list down to a handful of notes ("Note number 42", 420 to 429).
const std::string narrowing = "number 42";

// Every prefix of the typed search, one per keystroke, over the whole inbox.
void filterAndGroupPerKeystroke(benchmark::State& state)
{
    const auto entries = bench::largeInbox();
    const NoteDates dates(berlin, "en_US");
    const auto now = entries.front().date;
    // The list keeps the lower-cased texts while the user types.
    NotesList::SearchTexts texts;
    for (auto _ : state) {
        for (std::size_t length = 1; length <= typed.size(); ++length) {
            const auto shown
                = NotesList::filtered(entries, PanelModel::NotesFilter::all, typed.substr(0, length), &texts);
            benchmark::DoNotOptimize(NotesList::days(shown, dates, now));
        }
    }
    state.counters["per keystroke"] = benchmark::Counter(
        double(state.iterations() * typed.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(filterAndGroupPerKeystroke)->Unit(benchmark::kMillisecond);

// The empty search (the list as it opens) grouped into days.
void filterAndGroupAll(benchmark::State& state)
{
    const auto entries = bench::largeInbox();
    const NoteDates dates(berlin, "en_US");
    const auto now = entries.front().date;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            NotesList::days(NotesList::filtered(entries, PanelModel::NotesFilter::all, ""), dates, now));
}
BENCHMARK(filterAndGroupAll)->Unit(benchmark::kMillisecond);

// A rename in the inbox, then the change notice: the window's list and note redraw.
void windowUpdateAfterInboxChange(benchmark::State& state)
{
    VirtualScheduler scheduler;
    Inbox inbox(scheduler, Inbox::Setup{{}, berlin, "en_US"});
    inbox.setEntries(bench::largeInbox());
    PanelModel model(scheduler);
    NotesWindowView view(model, inbox, scheduler);
    Design::apply(view, Design::Appearance::light);
    view.resize(980, 720);
    view.show();
    scheduler.runPending();
    QCoreApplication::sendPostedEvents();
    const QUuid id = inbox.entries().front().id;
    int round = 0;
    for (auto _ : state) {
        inbox.setEntries([&] {
            auto entries = inbox.entries();
            entries.front().title = "Renamed " + std::to_string(++round);
            return entries;
        }());
        scheduler.runPending();
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(id);
}
BENCHMARK(windowUpdateAfterInboxChange)->Unit(benchmark::kMillisecond);

// Typing the search into the Notes window's field: filtering, grouping and the list redrawn, per
// keystroke (rows of entries still shown are kept).
void typeIntoWindowSearch(benchmark::State& state)
{
    VirtualScheduler scheduler;
    Inbox inbox(scheduler, Inbox::Setup{{}, berlin, "en_US"});
    inbox.setEntries(bench::largeInbox());
    PanelModel model(scheduler);
    NotesWindowView view(model, inbox, scheduler);
    Design::apply(view, Design::Appearance::light);
    view.resize(980, 720);
    view.show();
    scheduler.runPending();
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        for (std::size_t length = 1; length <= narrowing.size(); ++length) {
            view.list()->setSearch(QString::fromStdString(narrowing.substr(0, length)));
            QCoreApplication::sendPostedEvents();
        }
        state.PauseTiming();
        view.list()->setSearch({});
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.counters["per keystroke"] = benchmark::Counter(
        double(state.iterations() * narrowing.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(typeIntoWindowSearch)->Unit(benchmark::kMillisecond);

// Emptying a search that showed a few notes: all 500 rows come back.
void clearWindowSearch(benchmark::State& state)
{
    VirtualScheduler scheduler;
    Inbox inbox(scheduler, Inbox::Setup{{}, berlin, "en_US"});
    inbox.setEntries(bench::largeInbox());
    PanelModel model(scheduler);
    NotesWindowView view(model, inbox, scheduler);
    Design::apply(view, Design::Appearance::light);
    view.resize(980, 720);
    view.show();
    scheduler.runPending();
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        state.PauseTiming();
        view.list()->setSearch(QString::fromStdString(narrowing));
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        view.list()->setSearch({});
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(clearWindowSearch)->Unit(benchmark::kMillisecond);

// Opening a note of 100,000 characters from the Notes window's list: the note column laid out and
// drawn (the Arg is the note's length).
void openLongNote(benchmark::State& state)
{
    VirtualScheduler scheduler;
    Inbox inbox(scheduler, Inbox::Setup{{}, berlin, "en_US"});
    InboxEntry entry;
    entry.kind = InboxEntry::Kind::note;
    entry.title = "A long note";
    const auto length = std::size_t(state.range(0));
    while (entry.text.size() < length)
        entry.text += bench::paragraph(int(entry.text.size()));
    entry.text.resize(length);
    InboxEntry other = entry;
    other.id = QUuid::createUuid();
    other.text = bench::paragraph(1);
    inbox.setEntries({other, entry});
    PanelModel model(scheduler);
    NotesWindowView view(model, inbox, scheduler);
    Design::apply(view, Design::Appearance::light);
    view.resize(980, 720);
    view.show();
    scheduler.runPending();
    QCoreApplication::sendPostedEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.select(entry.id);
        QCoreApplication::sendPostedEvents();
        view.render(&image);
        state.PauseTiming();
        view.select(other.id);
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(openLongNote)->Arg(100'000)->Arg(1'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
