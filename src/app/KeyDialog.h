#pragma once

#include "support/Cancellation.h"
#include "support/Task.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {
class Scheduler;
}

namespace tamblor::KeyDialog {

// The OpenRouter site, where keys are made ("/keys").
inline constexpr const char* siteHost = "openrouter.ai";
inline constexpr std::size_t save = 0;
inline constexpr std::size_t cancel = 1;
inline constexpr std::size_t getKey = 2;

struct Texts {
    std::string message;
    std::string informativeText;
    std::string placeholder;
    std::vector<std::string> buttons; // "Save", "Cancel", "Get a Key…"
    bool operator==(const Texts&) const = default;
};

struct Answer {
    std::size_t button = cancel;
    std::string text; // what the masked field held
};

// What Save does before the dialog closes: stores the field's text. The reason when it wasn't
// stored (the dialog then stays open and says so); Cancelled when the program quits.
using SaveStep = std::function<Task<std::expected<void, std::string>>(std::string text)>;

Texts texts(bool keyPresent);
// What the dialog says while it saves, and when saving failed.
inline constexpr const char* savingText = "Saving…";
std::string failureText(const std::string& reason);

// The dialog on the desktop: a masked field of 340 × 24 with the focus, the three buttons. Opened
// on its own, without a nested event loop. Save runs `save` with the field's text and says
// "Saving…" meanwhile, the field and the buttons off and the window staying; once stored, the
// dialog closes and answers Save; when not, it says why and may be answered again. Closing the
// window (outside a save) answers Cancel, and the token firing first closes it and throws
// Cancelled. Main thread; needs the QApplication.
Task<Answer> ask(Scheduler& scheduler, Texts texts, SaveStep save, CancellationToken token);
// Brings the dialog that ask() has open to the front; nothing when none is open.
void raise();

} // namespace tamblor::KeyDialog
