#pragma once

#include "support/Cancellation.h"
#include "support/Task.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tamblor {

// One alert: a message, an explanation and buttons, all plain text.
struct Alert {
    std::string message;
    std::string informativeText;
    // In the order shown; the first is the default. Empty: one "OK".
    std::vector<std::string> buttons;
    // The answer when the window is closed without a button (Escape).
    std::size_t closeAnswer = 0;

    bool operator==(const Alert&) const = default;
};

// Alerts that wait for an answer without holding up the program: show() brings the program to
// the front, opens the alert and resumes the caller with the chosen button's index once the user
// answers, while everything else goes on (no nested event loop). Main thread only.
class Alerts {
public:
    virtual ~Alerts() = default;

    // Throws Cancelled when the token fires first (the alert then closes).
    virtual Task<std::size_t> show(Alert alert, CancellationToken token) = 0;
};

} // namespace tamblor
