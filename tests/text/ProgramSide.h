#pragma once

// The program's side of the desktop for text-layer tests against real windows.
#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/linux/QtPasteboard.h"
#include "support/QtScheduler.h"
#include "support/Task.h"
#include "support/WorkerPool.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"
#include "Polling.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamblor::test {

// The program's side of the desktop: its Qt main loop (with the clipboard it owns while
// pasting), a worker pool, and the text layer's services.
class ProgramSide {
public:
    explicit ProgramSide(LiveDesktop& live)
    {
        static int argc = 1;
        static char name[] = "text_desktop_session_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
        scheduler = std::make_unique<QtScheduler>();
        pool = std::make_unique<WorkerPool>(scheduler.get(), 2, "text-desktop");
        pasteboard = std::make_unique<QtPasteboard>(*scheduler);
        desktop.accessibility = &live.accessibility;
        desktop.workspace = &live.workspace;
        desktop.keys = &live.keys;
        desktop.pasteboard = pasteboard.get();
        desktop.scheduler = scheduler.get();
        desktop.background = pool.get();
    }
    ~ProgramSide() { pool->shutdown(); }

    // Runs a job on the Qt main loop until it ends; `meanwhile` runs between rounds of the loop.
    template <typename T>
    T run(Task<T> task, const std::function<void()>& meanwhile = {})
    {
        auto result = std::make_shared<std::optional<T>>();
        [](Task<T> inner, std::shared_ptr<std::optional<T>> out)
            -> Task<void> { out->emplace(co_await std::move(inner)); }(std::move(task), result).detach();
        const bool ended = test::pollUntil([&] { return result->has_value(); }, std::chrono::seconds(20),
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (meanwhile)
                    meanwhile();
            },
            std::chrono::milliseconds(0));
        if (!ended) {
            ADD_FAILURE() << "the job did not end";
            std::abort();
        }
        return std::move(**result);
    }

    // Runs a blocking step on the worker pool, as the program does.
    template <typename F>
    auto blocking(F fn) -> decltype(fn())
    {
        return run([](WorkerPool* workers, F step) -> Task<decltype(fn())> { co_return co_await workers->run(step); }(
                                                       pool.get(), std::move(fn)));
    }

    // An insertion's error message, or "inserted".
    std::string insert(const std::string& text, Config::Output output, const std::function<void()>& meanwhile = {})
    {
        return run(
            [](TextDesktop d, std::string t, Config::Output o) -> Task<std::string> {
                try {
                    co_await TextInserter::insert(d, t, o);
                    co_return "inserted";
                } catch (const TextInserter::InsertionError& error) {
                    co_return error.description();
                }
            }(desktop, text, output),
            meanwhile);
    }

    // The clipboard's plain text, read as the program reads it.
    std::optional<std::string> clipboardText()
    {
        const auto contents = run(pasteboard->read());
        return contents ? contents->string : std::nullopt;
    }

    std::unique_ptr<QtScheduler> scheduler;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<QtPasteboard> pasteboard;
    TextDesktop desktop;
};

} // namespace tamblor::test
