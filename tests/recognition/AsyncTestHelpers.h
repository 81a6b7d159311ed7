#pragma once

#include "support/Task.h"
#include "support/VirtualScheduler.h"
#include "Polling.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <string>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace tamblor::test {

// The outcome of a job started on the virtual scheduler: its value or its exception.
template <typename T>
struct JobOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrows the job's exception, or hands back its value.
    T get()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct JobOutcome<void> {
    bool done = false;
    std::exception_ptr error;
    void get()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Starts `task` at once; the returned outcome fills in when it ends.
template <typename T>
std::shared_ptr<JobOutcome<T>> launch(Task<T> task)
{
    auto outcome = std::make_shared<JobOutcome<T>>();
    [](Task<T> inner, std::shared_ptr<JobOutcome<T>> out) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
            } else {
                out->value.emplace(co_await std::move(inner));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome)
                                                                 .detach();
    return outcome;
}

// Like VirtualScheduler::waitUntil, for predicates on state that changes without a post (files
// written by a child process): re-checks every few milliseconds of real time.
inline bool pollUntil(VirtualScheduler& scheduler,
    const std::function<bool()>& predicate,
    std::chrono::milliseconds realLimit = std::chrono::seconds(20))
{
    return test::pollUntil(
        predicate, realLimit, [&] { scheduler.waitUntil(predicate, std::chrono::milliseconds(5)); },
        std::chrono::milliseconds(0));
}

// Whether a process runs (a zombie counts as gone: an orphan's may wait for a reaper that never comes).
inline bool isProcessAlive(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Runs `task` to its end, letting worker threads and child processes post back in real time.
template <typename T>
JobOutcome<T>
finish(VirtualScheduler& scheduler, Task<T> task, std::chrono::milliseconds realLimit = std::chrono::seconds(30))
{
    auto outcome = launch(std::move(task));
    if (!scheduler.waitUntil([&] { return outcome->done; }, realLimit))
        throw std::runtime_error("job did not finish in time");
    return std::move(*outcome);
}

// Runs `task` to its end while moving the virtual clock in `step`s (for jobs that poll on the
// scheduler's clock, such as a server start-up) as real programs work.
template <typename T>
JobOutcome<T> drive(VirtualScheduler& scheduler,
    Task<T> task,
    std::chrono::milliseconds step = std::chrono::milliseconds(50),
    std::chrono::milliseconds realLimit = std::chrono::seconds(60))
{
    auto outcome = launch(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    while (!outcome->done && std::chrono::steady_clock::now() < deadline) {
        scheduler.waitUntil([&] { return outcome->done; }, std::chrono::milliseconds(10));
        if (!outcome->done)
            scheduler.advance(step);
    }
    if (!outcome->done)
        throw std::runtime_error("job did not finish in time");
    return std::move(*outcome);
}

} // namespace tamblor::test
