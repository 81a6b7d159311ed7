/*
 * Keeps one process-wide handler for exceptions that escape detached jobs and passes them to it,
 * dropping Cancelled and falling back to stderr while no handler is set.
 */
#include "support/Task.h"

#include "support/Error.h"

#include <cstdio>
#include <mutex>

namespace tamblor::detail {

namespace {
std::mutex handlerMutex;
UnhandledExceptionHandler& handler()
{
    static UnhandledExceptionHandler instance;
    return instance;
}
} // namespace

void setUnhandledExceptionHandler(UnhandledExceptionHandler newHandler)
{
    std::lock_guard lock(handlerMutex);
    handler() = std::move(newHandler);
}

void reportUnhandledException(std::exception_ptr error)
{
    try {
        // The pointer must not be null, because rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return; // cancellation ends work silently
    } catch (...) {
    }
    UnhandledExceptionHandler current;
    {
        // Copying under the lock and calling after its release lets a handler install another one
        // without deadlocking on this non-recursive mutex.
        std::lock_guard lock(handlerMutex);
        current = handler();
    }
    if (current) {
        current(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamblor: unhandled error in a background job: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tamblor: unhandled error in a background job\n");
    }
}

} // namespace tamblor::detail
