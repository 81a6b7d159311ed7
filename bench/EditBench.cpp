// Run inside tests/desktop/session: build/bench/bin/edit_bench
// The edit job's own time beside the language-model call, against the Qt text fixture: polishes
// of a selected line (no spoken instruction, so no transcription), the answer from a stand-in on
// 127.0.0.1, pasted without putting the clipboard back (no fixed waits). Printed: the job's own
// time, reading the selection and pasting the answer as the job does them (goal 20 ms or less),
// and beside it the model call alone and the whole job from the request to its end.
// Then the fix watch: apply() on the main thread for a field of 100,000 UTF-16 units holding
// three watched dictations (goal 5 ms or less).
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/FixWatch.h"
#include "dictation/LiveRoad.h"
#include "fixtures/text-fixture/FixtureProcess.h"
#include "platform/QtEventLoop.h"
#include "standins/LanguageModelStandin.h"

#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/SelectedText.h"
#include "text/TextInserter.h"

#include <QApplication>
#include <QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <unistd.h>
#include <vector>

using namespace tamblor;
using namespace tamblor::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs = 20;
const std::string line = "Note: thanks for the help guys! Bye";
const std::string answer = "Thank you for the help, all!";

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the Qt main loop without sleeping until `done` holds, so that a job's end is seen at once.
void spinUntil(const std::function<bool()>& done)
{
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!done() && Clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// Runs a job on the Qt main loop until it ends; returns how long it took.
double timed(Task<void> job)
{
    bool done = false;
    const auto start = Clock::now();
    [](Task<void> inner, bool* flag) -> Task<void> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(job), &done)
                                            .detach();
    spinUntil([&done] { return done; });
    return ms(Clock::now() - start);
}

// Puts the line back with its middle part selected.
void resetLine(FixtureProcess& fixture)
{
    ask(fixture, "set line " + FixtureProcess::quoted(line));
    ask(fixture, "select line 6 25");
}

void measureEdits(LiveRoad& road, FixtureProcess& fixture)
{
    const TextDesktop desktop = road.desktop;
    Config::Output output;
    output.restoreClipboard = false;
    std::vector<double> whole;
    std::vector<double> model;
    std::vector<double> selection;
    std::vector<double> paste;
    for (int i = 0; i < runs; ++i) {
        resetLine(fixture);
        const auto start = Clock::now();
        road.runner->processEdit(std::nullopt, std::nullopt);
        spinUntil([&road] { return road.controller->state() == DictationController::State::idle(); });
        whole.push_back(ms(Clock::now() - start));
        const std::string expected = "Note: " + answer + " Bye";
        waitForField(fixture, "line", expected);

        const Config::Cleanup settings
            = LLMCleaner::editSettings(road.controller->config().cleanup, road.controller->env());
        const LLMCleaner cleaner = road.runner->makeCleaner(settings, "Text Fixture");
        model.push_back(timed([](LLMCleaner writer) -> Task<void> {
            const LLMCleaner::Result result
                = co_await writer.edit("thanks for the help guys!", "Make this read the way a native speaker would.");
            static_cast<void>(result);
        }(cleaner)));

        resetLine(fixture);
        selection.push_back(timed([](TextDesktop d) -> Task<void> {
            const std::optional<std::string> selected = co_await SelectedText::read(d);
            static_cast<void>(selected);
        }(desktop)));
        paste.push_back(timed([](TextDesktop d, Config::Output o) -> Task<void> {
            co_await TextInserter::insert(d, answer, o);
        }(desktop, output)));
        waitForField(fixture, "line", expected);
    }
    std::vector<double> own;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        own.push_back(selection[i] + paste[i]);
    }
    fmt::print("polish, {} runs: the job's own time (selection read + paste) median {:.2f} ms (max {:.2f}); "
               "selection read median {:.2f} ms, paste median {:.2f} ms\n",
        runs, median(own), *std::max_element(own.begin(), own.end()), median(selection), median(paste));
    fmt::print("  beside it: the model call median {:.2f} ms (max {:.2f}); the whole job median {:.2f} ms\n",
        median(model), *std::max_element(model.begin(), model.end()), median(whole));
}

// A field of 100,000 UTF-16 units with three watched dictations near its end; each apply() sees
// the user add a word inside the second one, or take it away again.
void measureFixWatch(LiveRoad& road)
{
    const ElementRef element = FocusedElement::currentTextField(road.desktop);
    if (!element) {
        fmt::print("fix watch: no focused field\n");
        return;
    }
    std::string text;
    while (Text::utf16Length(text) < 99800) {
        text += "Words typed long ago in this document. ";
    }
    const std::vector<std::string> dictations{
        "Deploy on Kubernetis today. ", "Meet Zorbal at noon. ", "Call the Quaxon team tomorrow. "};
    FixWatch& watch = road.runner->fixWatch();
    for (const std::string& dictation : dictations) {
        const auto at = static_cast<std::int64_t>(Text::utf16Length(text));
        text += dictation;
        watch.watch({element, false}, text, {at, static_cast<std::int64_t>(Text::utf16Length(dictation)) - 1}, "en");
    }
    std::string edited = text;
    edited.replace(edited.rfind("Zorbal at"), 9, "Zorbal right at");
    std::vector<double> applies;
    for (int i = 0; i < 50; ++i) {
        const std::string& next = i % 2 == 0 ? edited : text;
        const auto start = Clock::now();
        watch.apply(next, *watch.fields().front());
        applies.push_back(ms(Clock::now() - start));
    }
    fmt::print("fix watch apply, {} UTF-16 units, {} watched dictations: median {:.2f} ms (max {:.2f}), {} applies\n",
        Text::utf16Length(text), watch.fields().front()->dictations.size(), median(applies),
        *std::max_element(applies.begin(), applies.end()), applies.size());
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    testing::ensureQtApplication<QApplication>();
    LanguageModelStandin llm;
    llm.setFallback(
        [](const StandinRequest&) { return StandinReply::with(200, LanguageModelStandin::chatBody(answer)); });
    char pattern[] = "/tmp/tamblor-edit-bench.XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    int status = 0;
    {
        LiveRoad road(folder, llm.hosts());
        Config config;
        config.ui.sounds = false;
        config.ui.liveText = false;
        config.cleanup.provider = "openrouter";
        config.output.restoreClipboard = false;
        config.ui.showPill = false; // its drawing is not the job's
        Env env;
        env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";
        FixtureProcess fixture;
        if (!road.start(config, env) || !road.focus(fixture, "line", "AXTextField")) {
            fmt::print("the road did not start or the fixture did not come to the front: {}\n", road.problem);
            status = 1;
        } else {
            measureEdits(road, fixture);
            measureFixWatch(road);
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return status;
}
