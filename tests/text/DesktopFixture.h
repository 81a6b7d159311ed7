/*
 * Builds a TextDesktop out of simulated parts and runs coroutine tasks on virtual time. desktop()
 * lends out pointers to the members of SimDesktop, so a test sets up and inspects those members
 * while the code it tests works through the TextDesktop. Both runToEnd() overloads alternate
 * between waiting for the task or a timer and moving the clock to that timer.
 */
#pragma once

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Task.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "text/TextDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tamblor::test {

// A simulated desktop for the text layer: an accessibility tree, a frontmost application, a
// clipboard and a key poster that records, on a virtual clock with one background thread.
struct SimDesktop {
    static constexpr std::int32_t appPid = 1234;

    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keys;
    SimPasteboard pasteboard;
    VirtualScheduler scheduler;
    // Holds a pointer to the scheduler, so it must stay declared after it: members are destroyed
    // in reverse order, and the pool goes first.
    WorkerPool background{&scheduler, 1, "text-test"};
    std::vector<std::chrono::milliseconds> pauses;

    SimDesktop() { workspace.setFrontmost(application("org.example.Editor")); }

    static RunningApplication application(std::string identifier, std::int32_t pid = appPid)
    {
        RunningApplication app;
        app.pid = pid;
        app.identifier = identifier;
        app.windowClass = identifier;
        app.localizedName = "Editor";
        return app;
    }

    // The result points into this object, and its pause callback captures this, so it must not be
    // used after the SimDesktop is gone.
    TextDesktop desktop()
    {
        TextDesktop d;
        d.accessibility = &accessibility;
        d.workspace = &workspace;
        d.keys = &keys;
        d.pasteboard = &pasteboard;
        d.scheduler = &scheduler;
        d.background = &background;
        d.pause = [this](std::chrono::milliseconds duration) { pauses.push_back(duration); };
        return d;
    }

    // A focused field of the frontmost application, reported desktop-wide.
    SimAccessibility::ElementPtr focus(SimAccessibility::ElementPtr element)
    {
        accessibility.setSystemFocus(element);
        accessibility.setApplicationFocus(appPid, element);
        return element;
    }
};

// Runs a task on the virtual scheduler until it finishes, advancing the clock through its waits.
template <typename T>
T runToEnd(VirtualScheduler& scheduler, Task<T> task)
{
    // Shared with the detached coroutine. The lambda takes what it needs as parameters, which live
    // in the coroutine frame; captures would die with the temporary lambda at the end of the
    // statement.
    auto result = std::make_shared<std::optional<T>>();
    [](Task<T> inner, std::shared_ptr<std::optional<T>> out)
        -> Task<void> { out->emplace(co_await std::move(inner)); }(std::move(task), result).detach();
    while (!*result) {
        const bool moved = scheduler.waitUntil([&] { return result->has_value() || scheduler.timerCount() > 0; });
        if (!moved) {
            ADD_FAILURE() << "the task is stuck";
            // Without a result there is no T to return, so the test program cannot simply carry on
            // after the failure.
            std::abort();
        }
        if (!*result && scheduler.timerCount() > 0)
            scheduler.advanceToNextTimer();
    }
    return std::move(**result);
}

inline void runToEnd(VirtualScheduler& scheduler, Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    [](Task<void> inner, std::shared_ptr<bool> flag) -> Task<void> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), done)
                                                            .detach();
    while (!*done) {
        const bool moved = scheduler.waitUntil([&] { return *done || scheduler.timerCount() > 0; });
        if (!moved) {
            ADD_FAILURE() << "the task is stuck";
            std::abort();
        }
        // Checked again because the task may have finished while timers are pending; the clock
        // then stays where it is.
        if (!*done && scheduler.timerCount() > 0)
            scheduler.advanceToNextTimer();
    }
}

} // namespace tamblor::test
