// The Home and Words pages' cost on the main thread, offscreen: the Home page's first build
// (goal ≤ 20 ms), the Words page with 1,000 words, 200 rules and 100 snippets shown the first time
// (goal ≤ 50 ms) and updated after one added word (goal ≤ 16 ms). Each figure includes the layout
// and one drawing of the page. cmake --preset bench && cmake --build --preset bench &&
// build/bench/bin/home_bench
#include "BenchTiming.h"

#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeTab.h"
#include "panel/home/WordsTab.h"
#include "settings/DictationHistory.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace tamblor;
using bench::Clock;

// Lays the page out at the panel's width and draws what the panel shows of it: its top 560 points.
void showAndDraw(QWidget& page)
{
    // The height of 800 is provisional: the page first gets its real width of 360, and its own
    // height is asked for only once that width is set.
    page.resize(360, 800);
    page.show();
    // Delivers the events queued so far, such as layout requests, without an event loop; otherwise
    // the size hint below could be read before they are handled.
    QCoreApplication::sendPostedEvents();
    page.resize(360, page.sizeHint().height());
    QImage image(360, 560, QImage::Format_ARGB32_Premultiplied);
    // The root the callers put the page in is never shown by them, so the painting that gets timed
    // is this explicit render, clipped to 360 by 560.
    page.render(&image, QPoint(), QRegion(0, 0, 360, 560));
}

void fillHome(PanelModel& model)
{
    model.modify([](PanelModel::State& s) {
        s.noteHotkeyName = "F8";
        s.lastTranscript = "Let's meet at the Café on Friday at five.";
        s.lastOriginal = "lets meet at the cafe on friday at five";
        s.lastRecordingSeconds = 7.6;
        s.micOptions = {{"auto", "Automatic"}, {"default", "System default"}};
        s.weekStats.words = 1834;
        s.weekStats.seconds = 620;
        s.allTimeWords = 25410;
        s.spendSummary = "$0.42";
        for (int i = 0; i < 9; ++i) {
            DictationHistoryItem item;
            item.text = "An earlier dictation number " + std::to_string(i);
            s.earlierDictations.push_back(item);
        }
    });
}

// The texts are the same on each call (Word0 to Word999), but rules and snippets get fresh ids, so
// two results differ in those.
PersonalDictionary bigDictionary()
{
    PersonalDictionary d;
    for (int i = 0; i < 1000; ++i)
        d.words.push_back("Word" + std::to_string(i));
    for (int i = 0; i < 200; ++i)
        d.replacements.push_back({QUuid::createUuid(), "say " + std::to_string(i), "Write " + std::to_string(i)});
    for (int i = 0; i < 100; ++i)
        d.snippets.push_back(
            {QUuid::createUuid(), "snippet " + std::to_string(i), "Line one\nline two " + std::to_string(i)});
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is built, which picks its platform plugin then; the 1 replaces
    // a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QTemporaryDir folder;
    // The history's path lies in the temporary folder, which is declared first and so outlives it.
    DictationHistory history((folder.path() + "/history.json").toStdString());
    HomePageServices services;
    services.history = &history;

    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    fillHome(model);
    scheduler.runPending();

    constexpr int rounds = 30;
    std::vector<double> home;
    for (int i = 0; i < rounds; ++i) {
        QWidget root;
        Design::apply(root, Design::Appearance::light);
        // Started after the root is styled, so only building, laying out and drawing the page
        // count; the root deletes the page at the end of the round, after the time is taken.
        const auto start = Clock::now();
        auto* page = new HomeTab(PanelPageContext{model, scheduler}, services, &root);
        showAndDraw(*page);
        home.push_back(bench::ms(Clock::now() - start));
    }
    // The first round is also given alone, as no page has been built in the process before it.
    std::printf("Home page first build: first %.2f ms, median %.2f ms, p90 %.2f ms (goal ≤ 20 ms)\n", home.front(),
        bench::median(home), bench::percentile(home, 0.9));

    model.set(&PanelModel::State::dictionary, bigDictionary());
    scheduler.runPending();
    std::vector<double> first;
    std::vector<double> update;
    for (int i = 0; i < 10; ++i) {
        QWidget root;
        Design::apply(root, Design::Appearance::light);
        const auto start = Clock::now();
        auto* page = new WordsTab(model, &root);
        showAndDraw(*page);
        first.push_back(bench::ms(Clock::now() - start));
        for (int j = 0; j < 5; ++j) {
            // The copy is made before the clock starts. Additions pile up within a round: the
            // fifth update shows 1,005 words.
            PersonalDictionary d = model->dictionary;
            d.words.push_back("Added" + std::to_string(i) + "_" + std::to_string(j));
            const auto changed = Clock::now();
            model.set(&PanelModel::State::dictionary, std::move(d));
            // Inside the timed span, so work the change left on the scheduler counts towards the
            // update.
            scheduler.runPending();
            showAndDraw(*page);
            update.push_back(bench::ms(Clock::now() - changed));
        }
        // Back to 1,000 words, untimed, so the next round's first show doesn't include this
        // round's five additions.
        model.set(&PanelModel::State::dictionary, bigDictionary());
        scheduler.runPending();
    }
    std::printf("Words page (1,000 words, 200 rules, 100 snippets) first show: median %.2f ms, p90 %.2f ms "
                "(goal ≤ 50 ms)\n",
        bench::median(first), bench::percentile(first, 0.9));
    std::printf("Words page update after one added word: median %.2f ms, p90 %.2f ms (goal ≤ 16 ms)\n",
        bench::median(update), bench::percentile(update, 0.9));
    // The goals are only printed: a missed one doesn't change the exit status.
    return 0;
}
