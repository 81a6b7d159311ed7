// Run inside tests/desktop/session: build/bench/bin/desktop_bench [--typing-speed]
// Prints the time to read the caret context and the selection from the Qt and the GTK fixture,
// the time to paste a 300-character dictation
// (our own time, and until it has landed) and, for a grid of typing paces, whether every
// character of a mixed text arrived and how long typing took. With --typing-speed it prints only
// the characters per second of the program's own pace, typing plain text and mixed text, with the
// machine's load average.
#include "BenchTiming.h"
#include "fixtures/text-fixture/FixtureProcess.h"

#include "platform/TypeAndWait.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyPoster.h"
#include "support/QtScheduler.h"
#include "support/Text.h"
#include "support/WorkerPool.h"
#include "text/InsertionContext.h"
#include "text/SelectedText.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <future>
#include <string_view>
#include <utility>
#include <vector>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using namespace tamblor::bench;

namespace {

bool focusLine(FixtureProcess& fixture, X11Workspace& workspace)
{
    fixture.command("focus line");
    return FixtureProcess::waitFor([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == fixture.pid();
    });
}

std::string repeat(const std::string& text, std::size_t units)
{
    std::string out;
    while (out.size() < units)
        out += text;
    return out.substr(0, units);
}

// Runs a blocking read on the worker pool, as the program does, while the main thread keeps
// running its Qt (and GLib) loop; returns the read and how long it took.
template <typename F>
auto timedOnPool(WorkerPool& pool, F read) -> std::pair<decltype(read()), double>
{
    auto promise = std::make_shared<std::promise<std::pair<decltype(read()), double>>>();
    auto future = promise->get_future();
    pool.execute([promise, read] {
        const auto start = Clock::now();
        auto result = read();
        promise->set_value({std::move(result), ms(Clock::now() - start)});
    });
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return future.get();
}

// The caret context and the selection read through accessibility from one toolkit's fixture,
// 50 reads each.
bool measureReads(const TextDesktop& desktop,
    WorkerPool& pool,
    X11Workspace& workspace,
    FixtureProcess::Toolkit toolkit)
{
    const char* name = toolkit == FixtureProcess::Toolkit::qt ? "Qt" : "GTK";
    FixtureProcess fixture({}, toolkit);
    fixture.command("set line " + FixtureProcess::quoted(repeat("Context words 😀 ", 260)));
    if (!focusLine(fixture, workspace))
        return false;
    // Let the focus event reach the accessibility thread before the first read.
    FixtureProcess::waitFor([&] { return desktop.accessibility->focusedElement().element != nullptr; });
    fixture.command("select line 240 0");
    std::vector<double> context;
    for (int i = 0; i < 50; ++i) {
        const auto [read, took] = timedOnPool(pool, [&desktop] { return InsertionContext::capture(desktop); });
        context.push_back(took);
        if (!read) {
            fmt::print("{}: no caret context\n", name);
            return false;
        }
    }
    fixture.command("select line 20 30");
    std::vector<double> selection;
    for (int i = 0; i < 50; ++i) {
        const auto [answer, took]
            = timedOnPool(pool, [&desktop] { return SelectedText::readThroughAccessibility(desktop); });
        selection.push_back(took);
        if (answer.kind != SelectedText::AXAnswer::selected) {
            fmt::print("{}: no selection\n", name);
            return false;
        }
    }
    fmt::print(
        "{}: caret context median {:.2f} ms (max {:.2f}), selection median {:.2f} ms (max {:.2f}), {} reads each\n",
        name, median(context), *std::max_element(context.begin(), context.end()), median(selection),
        *std::max_element(selection.begin(), selection.end()), context.size());
    return true;
}

double loadAverage()
{
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// Characters per second at the program's own pace (its default Pace), typing a 400-character text
// into a fresh Qt field, seven times: plain letters, and letters with characters the layout lacks
// (each run binds them anew).
bool measureTypingSpeed(X11Workspace& workspace)
{
    const std::string plain = repeat("typed words go by ", 400);
    const std::string mixed = repeat("Grüße café — naïve 😀 ", 400);
    for (const auto& [name, text] : {std::pair{"plain", plain}, std::pair{"mixed", mixed}}) {
        std::vector<double> perSecond;
        std::vector<double> loads;
        for (int trial = 0; trial < 7; ++trial) {
            XTestKeyPoster poster; // the program's pace; a poster of its own binds the characters anew
            FixtureProcess fresh;
            if (!focusLine(fresh, workspace))
                return false;
            loads.push_back(loadAverage());
            const auto start = Clock::now();
            const KeyPoster::Typing typed = test::typeAndWait(poster, {text}, {});
            const double seconds = ms(Clock::now() - start) / 1000.0;
            if (typed.result != KeyPoster::Result::posted) {
                fmt::print("typing refused\n");
                return false;
            }
            perSecond.push_back(static_cast<double>(typed.characters) / seconds);
        }
        std::sort(perSecond.begin(), perSecond.end());
        fmt::print(
            "typing speed, {} text of {} characters: median {:.0f} characters/s (lowest {:.0f}, highest {:.0f}), "
            "load average {:.1f}-{:.1f}\n",
            name, Text::codePointCount(text), median(perSecond), perSecond.front(), perSecond.back(),
            *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    const bool typingSpeedOnly = argc > 1 && std::string_view(argv[1]) == "--typing-speed";
    QGuiApplication app(argc, argv);
    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "bench");
    X11Workspace workspace;
    AtspiAccessibility accessibility(workspace);
    accessibility.switchOnDesktopAccessibility();
    FixtureProcess::waitFor([&] { return accessibility.isTrusted(); }); // listening before the fixtures start
    XTestKeyPoster keys;
    QtPasteboard pasteboard(scheduler);
    TextDesktop desktop{&accessibility, &workspace, &keys, &pasteboard, &scheduler, &pool, {}};
    if (typingSpeedOnly) {
        const bool measured = measureTypingSpeed(workspace);
        pool.shutdown();
        return measured ? 0 : 4;
    }

    for (const auto toolkit : {FixtureProcess::Toolkit::qt, FixtureProcess::Toolkit::gtk}) {
        if (!measureReads(desktop, pool, workspace, toolkit))
            return 2;
    }

    {
        FixtureProcess fixture;
        if (!focusLine(fixture, workspace))
            return 1;
        fixture.command("set line \"\"");
        Config::Output output;
        output.restoreClipboard = false;
        const std::string dictation = repeat("Pasted dictation text, ", 300);
        std::vector<double> own;
        std::vector<double> landed;
        for (int i = 0; i < 5; ++i) {
            fixture.command("set line \"\"");
            bool done = false;
            const auto start = Clock::now();
            Clock::duration ours{};
            [](TextDesktop d, std::string text, Config::Output o, bool* flag, Clock::time_point t0,
                Clock::duration* took) -> Task<void> {
                co_await TextInserter::insert(d, text, o);
                *took = Clock::now() - t0;
                *flag = true;
            }(desktop, dictation, output, &done, start, &ours)
                                              .detach();
            while (!done)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The fixture asks us for the clipboard while it pastes: keep our loop running while
            // another thread waits for the text to land.
            const std::string expected = FixtureProcess::quoted(dictation);
            auto arrived = std::async(std::launch::async, [&] {
                return FixtureProcess::waitFor(
                    [&] { return fixture.command("get line") == expected; }, std::chrono::seconds(5));
            });
            while (arrived.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!arrived.get())
                fmt::print("paste did not land\n");
            own.push_back(ms(ours));
            landed.push_back(ms(Clock::now() - start));
        }
        fmt::print("paste 300 chars: our own time median {:.2f} ms; landed after median {:.2f} ms\n", median(own),
            median(landed));
    }

    // Typing pace: half the characters are on the US layout, half need a remapped key.
    const std::string mixed = "Grüße 😀 日本 — Ça va? ½ ¿Qué? x+y=z {ok} ÆØÅ ü ñ ß € → ✓ naïve café 漢字 ";
    for (const int settle : {10, 20, 30}) {
        for (const int interval : {1, 2, 4}) {
            XTestKeyPoster::Pace pace;
            pace.keyInterval = std::chrono::milliseconds(interval);
            pace.remapSettle = std::chrono::milliseconds(settle);
            XTestKeyPoster poster(pace);
            int exact = 0;
            std::vector<double> times;
            const int trials = 5;
            for (int trial = 0; trial < trials; ++trial) {
                FixtureProcess fresh; // a fresh Qt field each time
                if (!focusLine(fresh, workspace))
                    return 3;
                const auto start = Clock::now();
                if (test::typeAndWait(poster, {mixed}, {}).result != KeyPoster::Result::posted)
                    fmt::print("typing refused\n");
                times.push_back(ms(Clock::now() - start));
                const std::string expected = FixtureProcess::quoted(mixed);
                FixtureProcess::waitFor(
                    [&] { return fresh.command("get line") == expected; }, std::chrono::milliseconds(1500));
                exact += fresh.command("get line") == expected ? 1 : 0;
            }
            fmt::print("typing: key interval {} ms, remap settle {} ms: {}/{} exact, {:.1f} ms per character\n",
                interval, settle, exact, trials, median(times) / static_cast<double>(Text::codePointCount(mixed)));
        }
    }
    pool.shutdown();
    return 0;
}
