// Run inside tests/desktop/session: build/bench/bin/gate_bench [runs]
// What the delivery gate costs a dictation, against the Qt and the GTK fixture's line field with
// nothing in the way (no grab, no menu, no key held), on the session's X server and accessibility
// bus. Timed, each `runs` times (default 30), as the program runs them (on a worker thread while
// the main thread turns its Qt loop):
//   - the field reading taken while the speech is transcribed (DeliveryGate::readField, from its
//     start to its answer on the main thread), and its parts: a look at the keyboard on the display
//     (another client's grab, menus over the focused window), the text-field check and how the
//     application takes a paste; and the question whether the focus is in a menu (the
//     accessibility bus), which only a focus on no text field asks;
//   - at delivery, decide() from its call to its decision with the field already read: the
//     program's own key, then one piece of work on a worker: a look at the keyboard and the
//     caret's context read again where the keys will land;
//   - that caret read alone.
// Prints median, 90th percentile and maximum in ms, with the load average before and after.
#include "BenchTiming.h"
#include "fixtures/text-fixture/FixtureProcess.h"

#include "dictation/DeliveryGate.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "platform/linux/X11OpenMenus.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyPoster.h"
#include "support/QtScheduler.h"
#include "support/SharedOutcome.h"
#include "support/WorkerPool.h"
#include "text/FocusedElement.h"
#include "text/InsertionContext.h"
#include "text/TextInserter.h"
#include "text/TextTarget.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using namespace tamblor::bench;

namespace {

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

// Runs a blocking piece on the worker pool while the main thread turns its loop; how long it took.
template <typename F>
double timedOnPool(WorkerPool& pool, F piece)
{
    auto promise = std::make_shared<std::promise<double>>();
    auto future = promise->get_future();
    pool.execute([promise, piece] {
        const auto start = Clock::now();
        static_cast<void>(piece());
        promise->set_value(ms(Clock::now() - start));
    });
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return future.get();
}

void report(const char* toolkit, const char* what, const std::vector<double>& times)
{
    fmt::print("{} {}: median {:.2f} ms, p90 {:.2f} ms, max {:.2f} ms\n", toolkit, what, median(times),
        percentile(times, 0.9), *std::max_element(times.begin(), times.end()));
}

bool measure(const TextDesktop& desktop,
    WorkerPool& pool,
    QtScheduler& scheduler,
    FixtureProcess::Toolkit toolkit,
    int runs)
{
    const char* name = toolkit == FixtureProcess::Toolkit::qt ? "Qt" : "GTK";
    FixtureProcess fixture({}, toolkit);
    fixture.command("set line \"Hello world. \"");
    fixture.command("focus line");
    const bool ready = FixtureProcess::waitFor([&] {
        const auto front = desktop.workspace->frontmostApplication();
        return front && front->pid == fixture.pid() && FocusedElement::currentTextField(desktop) != nullptr;
    });
    if (!ready) {
        fmt::print("{}: the line field never had the focus\n", name);
        return false;
    }
    fixture.command("select line 13 0");

    std::vector<double> reading, display, bus, check, destination, caret, deciding;
    const auto hold = HotkeyHold::create([](bool) {}, [](RecordingKind) { return false; });
    const auto held = HeldKeyboard::create(scheduler, [] {});
    for (int run = 0; run < runs; ++run) {
        {
            const auto start = Clock::now();
            const SharedOutcome<DeliveryGate::Field> read = DeliveryGate::readField(desktop);
            while (!read.isDone())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            reading.push_back(ms(Clock::now() - start));
            if (!read.value() || read.value()->target != TextTarget::textField) {
                fmt::print("{}: the field reading found no text field\n", name);
                return false;
            }
        }
        display.push_back(timedOnPool(pool, [&desktop] { return desktop.keyboardGrab->look(); }));
        bus.push_back(timedOnPool(pool, [&desktop] { return FocusedElement::isInMenu(desktop); }));
        check.push_back(timedOnPool(pool, [&desktop] { return TextTarget::check(desktop); }));
        destination.push_back(timedOnPool(pool, [&desktop] { return TextInserter::findDestination(desktop); }));
        caret.push_back(timedOnPool(pool, [&desktop] { return InsertionContext::capture(desktop); }));

        // decide() with the field read before, as when the text is ready after the transcription.
        auto gate = std::make_shared<DeliveryGate>(DeliveryGate::Setup{desktop, hold, held, nullptr});
        gate->readField();
        const auto readAt = Clock::now();
        while (Clock::now() - readAt < std::chrono::milliseconds(100))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto decided = std::make_shared<std::optional<DeliveryGate::Decision>>();
        const auto start = Clock::now();
        [](std::shared_ptr<DeliveryGate> gate,
            std::shared_ptr<std::optional<DeliveryGate::Decision>> out) -> Task<void> {
            *out = co_await gate->decide({true, false, true, true}, {});
        }(gate, decided)
                                                                               .detach();
        while (!*decided)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        deciding.push_back(ms(Clock::now() - start));
        if ((*decided)->place != DeliveryGate::Place::field || !(*decided)->context) {
            fmt::print("{}: the gate didn't let the keys into the field with the caret's context\n", name);
            return false;
        }
    }
    report(name, "field reading (while transcribing)", reading);
    report(name, "  a look at the keyboard on the display (taken twice)", display);
    report(name, "  the focus in a menu? (accessibility bus; not asked in a text field)", bus);
    report(name, "  text-field check", check);
    report(name, "  how the application takes a paste", destination);
    report(name, "decide() at delivery, field read before", deciding);
    report(name, "  the caret's context read again (with one look on the display)", caret);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    QGuiApplication app(argc, argv);
    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "bench");
    X11Workspace workspace;
    AtspiAccessibility accessibility(workspace);
    accessibility.switchOnDesktopAccessibility();
    FixtureProcess::waitFor([&] { return accessibility.isTrusted(); }); // listening before the fixtures start
    XTestKeyPoster keys;
    QtPasteboard pasteboard(scheduler);
    X11OpenMenus menus(::getpid());
    X11KeyboardGrab keyboard(nullptr, nullptr, &menus);
    TextDesktop desktop{&accessibility, &workspace, &keys, &pasteboard, &scheduler, &pool, {}, &keyboard, nullptr};
    const double loadBefore = loadAverage();
    for (const auto toolkit : {FixtureProcess::Toolkit::qt, FixtureProcess::Toolkit::gtk}) {
        if (!measure(desktop, pool, scheduler, toolkit, runs)) {
            pool.shutdown();
            return 1;
        }
    }
    fmt::print("{} runs each; load average {:.1f} before, {:.1f} after\n", runs, loadBefore, loadAverage());
    pool.shutdown();
    return 0;
}
