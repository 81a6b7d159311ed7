// Run inside tests/desktop/session: build/bench/bin/edit_bench
// The edit job's own time beside the language-model call, against the Qt text fixture: polishes
// of a selected line (no spoken instruction, so no transcription), the answer from a stand-in on
// 127.0.0.1, pasted without putting the clipboard back (no fixed waits). Printed: the whole job,
// the model call alone, their difference (the job's own time: reading the selection, the paste
// and the bookkeeping; goal 20 ms or less), and the selection read and the paste on their own.
// Then the fix watch: apply() on the main thread for a field of 100,000 UTF-16 units holding
// three watched dictations (goal 5 ms or less).
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/FixWatch.h"
#include "dictation/LiveProgram.h"
#include "fixtures/text-fixture/FixtureProcess.h"
#include "fixtures/text-fixture/LiveDesktop.h"

#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/SelectedText.h"
#include "text/TextInserter.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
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

// Runs a job on the Qt main loop until it ends; returns how long it took.
double timed(LiveProgram& program, Task<void> job)
{
    bool done = false;
    const auto start = Clock::now();
    [](Task<void> inner, bool* flag) -> Task<void> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(job), &done)
                                            .detach();
    program.runUntil([&done] { return done; });
    return ms(Clock::now() - start);
}

// Asks the fixture from another thread while the main loop serves the clipboard it pastes from.
std::string fixtureText(LiveProgram& program, FixtureProcess& fixture)
{
    auto text = std::async(std::launch::async, [&fixture] { return fixture.command("get line").value_or(""); });
    program.runUntil([&text] { return text.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return text.get();
}

// Puts the line back with its middle part selected, and waits until the fixture shows it.
bool resetLine(LiveProgram& program, FixtureProcess& fixture)
{
    fixture.command("set line " + FixtureProcess::quoted(line));
    fixture.command("select line 6 25");
    return fixtureText(program, fixture) == FixtureProcess::quoted(line);
}

void measureEdits(LiveProgram& program, FixtureProcess& fixture)
{
    const TextDesktop desktop = program.controller->textDesktop();
    Config::Output output;
    output.restoreClipboard = false;
    std::vector<double> whole;
    std::vector<double> model;
    std::vector<double> selection;
    std::vector<double> paste;
    for (int i = 0; i < runs; ++i) {
        resetLine(program, fixture);
        const auto start = Clock::now();
        program.edit(std::nullopt);
        whole.push_back(ms(Clock::now() - start));
        const std::string expected = FixtureProcess::quoted("Note: " + answer + " Bye");
        FixtureProcess::waitFor([&] { return fixtureText(program, fixture) == expected; });

        const Config::Cleanup settings
            = LLMCleaner::editSettings(program.controller->config().cleanup, program.controller->env());
        const LLMCleaner cleaner = program.runner->makeCleaner(settings, "Text Fixture");
        model.push_back(timed(program, [](LLMCleaner writer) -> Task<void> {
            const LLMCleaner::Result result
                = co_await writer.edit("thanks for the help guys!", "Make this read the way a native speaker would.");
            static_cast<void>(result);
        }(cleaner)));

        resetLine(program, fixture);
        selection.push_back(timed(program, [](TextDesktop d) -> Task<void> {
            const std::optional<std::string> selected = co_await SelectedText::read(d);
            static_cast<void>(selected);
        }(desktop)));
        paste.push_back(timed(program, [](TextDesktop d, Config::Output o) -> Task<void> {
            const TextInserter::Outcome outcome = co_await TextInserter::insert(d, answer, o);
            static_cast<void>(outcome);
        }(desktop, output)));
        FixtureProcess::waitFor([&] { return fixtureText(program, fixture) == expected; });
    }
    fmt::print("polish, {} runs: whole job median {:.2f} ms, model call median {:.2f} ms, the job's own time "
               "median {:.2f} ms\n",
        runs, median(whole), median(model), median(whole) - median(model));
    fmt::print("  selection read median {:.2f} ms (max {:.2f}), paste median {:.2f} ms (max {:.2f})\n",
        median(selection), *std::max_element(selection.begin(), selection.end()), median(paste),
        *std::max_element(paste.begin(), paste.end()));
}

// A field of 100,000 UTF-16 units with three watched dictations near its end; each apply() sees
// the user add a word inside the second one, or take it away again.
void measureFixWatch(LiveProgram& program, LiveDesktop& live)
{
    const ElementRef element = FocusedElement::currentTextField(program.controller->textDesktop());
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
    FixWatch& watch = program.runner->fixWatch();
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
    static_cast<void>(live);
    fmt::print("fix watch apply, {} UTF-16 units, {} watched dictations: median {:.2f} ms (max {:.2f}), {} applies\n",
        Text::utf16Length(text), watch.fields().front()->dictations.size(), median(applies),
        *std::max_element(applies.begin(), applies.end()), applies.size());
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    LiveDesktop live;
    LiveProgram program(live);
    Config config;
    config.cleanup.provider = "openrouter";
    config.output.restoreClipboard = false;
    program.controller->applySettings(
        config, program.env, PersonalDictionary{}, *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
    program.llm.setFallback(
        [](const StandinRequest&) { return StandinReply::with(200, LanguageModelStandin::chatBody(answer)); });
    FixtureProcess fixture;
    fixture.command("focus line");
    if (!FixtureProcess::waitFor([&] {
            const auto front = live.workspace.frontmostApplication();
            return front && front->pid == fixture.pid() && live.accessibility.focusedElement().element != nullptr;
        })) {
        fmt::print("the fixture did not come to the front\n");
        return 1;
    }
    measureEdits(program, fixture);
    measureFixWatch(program, live);
    return 0;
}
