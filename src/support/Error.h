#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tamblor {

// Base of every error the program raises. description() is the user-readable text that
// alerts, pill messages and the log show. Each component derives its own small error type.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description)
        : std::runtime_error(description)
    {
    }

    std::string description() const { return what(); }
};

// Raised through a job when its cancellation token fires. Cancellation is silent: the
// detached-job handler and the callers that report errors ignore it.
class Cancelled final : public Error {
public:
    Cancelled()
        : Error("cancelled")
    {
    }
};

// The text of a failure for the log and the screen: an Error's description, another exception's
// what(), else "unknown error".
std::string errorText(const std::exception_ptr& failure);

// Whether a failure is a cancellation (Cancelled).
bool isCancellation(const std::exception_ptr& failure);

} // namespace tamblor
