// The caret context read through accessibility from real applications started as a user starts
// them (run inside tests/desktop/session): Chromium without flags (a textarea and a
// contenteditable), Firefox with default preferences (after an emoji), Mousepad, KWrite (Qt 5),
// and the Qt fixture laid out as Qt 5 applications show (the editor deep down, a menu item that keeps the focused
// state). The first read, which switches Chromium on, is reported apart; then 50 reads each.
#include "BenchTiming.h"
#include "fixtures/text-fixture/FixtureProcess.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "fixtures/text-fixture/WindowManager.h"

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11Workspace.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"
#include "text/FocusedElement.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::RealApplication;
using namespace tamblor::bench;

namespace {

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

// Waits for the application to come to the front and its context to read as expected, then
// times 50 reads.
bool measure(const std::string& name,
    const TextDesktop& desktop,
    WorkerPool& pool,
    X11Workspace& workspace,
    pid_t pid,
    const InsertionContext& expected)
{
    const auto inFront = [&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == pid;
    };
    if (!FixtureProcess::waitFor(inFront, std::chrono::seconds(30))) {
        fmt::print("{}: not in front\n", name);
        return false;
    }
    const auto read = [&desktop] { return InsertionContext::capture(desktop); };
    const auto first = timedOnPool(pool, read);
    bool exact = first.first == expected;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!exact && Clock::now() < end)
        exact = timedOnPool(pool, read).first == expected;
    if (!exact) {
        fmt::print("{}: the caret context does not read as expected\n", name);
        return false;
    }
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto [context, took] = timedOnPool(pool, read);
        if (context != expected) {
            fmt::print("{}: the caret context changed\n", name);
            return false;
        }
        times.push_back(took);
    }
    fmt::print("{}: caret context median {:.2f} ms (p90 {:.2f}, max {:.2f}), first read {:.2f} ms, {} reads\n", name,
        median(times), percentile(times, 0.9), *std::max_element(times.begin(), times.end()), first.second,
        times.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    QGuiApplication app(argc, argv);
    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "bench");
    test::WindowManager windowManager;
    if (!test::WindowManager::manages())
        return 1;
    X11Workspace workspace;
    AtspiAccessibility accessibility(workspace);
    accessibility.switchOnDesktopAccessibility();
    FixtureProcess::waitFor([&] { return accessibility.isTrusted(); }); // listening before the applications start
    TextDesktop desktop;
    desktop.accessibility = &accessibility;
    desktop.workspace = &workspace;
    desktop.background = &pool;

    bool ok = true;
    {
        RealApplication chromium = RealApplication::chromium("textarea", "Grüße 😀 world", 9);
        ok &= measure("Chromium textarea", desktop, pool, workspace, chromium.pid(), {"Grüße 😀 ", "world"});
    }
    {
        RealApplication chromium = RealApplication::chromium("editor", "Dear team, see you", 11);
        ok &= measure("Chromium contenteditable", desktop, pool, workspace, chromium.pid(), {"Dear team, ", "see you"});
    }
    {
        RealApplication firefox = RealApplication::firefox("textarea", "Grüße 😀 world 😀 end", 8);
        ok &= measure("Firefox textarea", desktop, pool, workspace, firefox.pid(), {"Grüße 😀", " world 😀 end"});
    }
    {
        RealApplication mousepad = RealApplication::mousepad("First line.\nGrüße 😀 world");
        FixtureProcess::waitFor(
            [&] {
                const auto front = workspace.frontmostApplication();
                if (!front || front->pid != mousepad.pid())
                    return false;
                const ElementRef field = FocusedElement::currentTextField(desktop);
                return field && accessibility.setSelectedTextRange(field, {21, 0});
            },
            std::chrono::seconds(30));
        ok &= measure(
            "Mousepad document", desktop, pool, workspace, mousepad.pid(), {"First line.\nGrüße 😀 ", "world"});
    }
    {
        RealApplication kwrite = RealApplication::kwrite(
            "First line.\nGrüße 😀 world", [&](pid_t pid) { return accessibility.application(pid) != nullptr; });
        FixtureProcess::waitFor(
            [&] {
                const auto front = workspace.frontmostApplication();
                if (!front || front->pid != kwrite.pid())
                    return false;
                const ElementRef field = FocusedElement::currentTextField(desktop);
                return field && accessibility.setSelectedTextRange(field, {21, 0});
            },
            std::chrono::seconds(30));
        ok &= measure("KWrite document", desktop, pool, workspace, kwrite.pid(), {"First line.\nGrüße 😀 ", "world"});
    }
    {
        FixtureProcess fixture({"TEXT_FIXTURE_STUCK_FOCUS=1"});
        fixture.command("set deep " + FixtureProcess::quoted("Dear team, see you"));
        fixture.command("focus deep");
        fixture.command("select deep 11 0");
        fixture.command("stale-focus");
        ok &= measure("Qt fixture, Qt 5 layout", desktop, pool, workspace, fixture.pid(), {"Dear team, ", "see you"});
    }
    return ok ? 0 : 2;
}
