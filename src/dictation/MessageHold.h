#pragma once

#include "dictation/RecordingKind.h"
#include "pill/PillModel.h"
#include "support/Scheduler.h"

#include <functional>
#include <optional>

namespace tamblor {

class PillPresenter;

// Keeps an error on the pill for as long as the key it is about is still held: a message that
// appears under the user's hand (the microphone stops mid-hold, a press is refused) would otherwise
// be gone before they look. Its display time counts from the key's release: the release event, or
// the key found up when the key state is read (every 0.25 s, should that event never come).
// Anything else shown meanwhile ends the hold. Main thread only.
class MessageHold final {
public:
    MessageHold(Scheduler& scheduler, PillPresenter& pill);
    ~MessageHold();
    MessageHold(const MessageHold&) = delete;
    MessageHold& operator=(const MessageHold&) = delete;

    // `message` is on the pill now: it hides `seconds` after the `key` is let go; `isHeld` reads
    // whether it still is.
    void hideAfterRelease(PillModel::Phase message, RecordingKind key, double seconds, std::function<bool()> isHeld);
    // A trigger key went up.
    void released(RecordingKind key);
    void cancel();

private:
    struct Held {
        PillModel::Phase message;
        RecordingKind key;
        double seconds = 0;
        std::function<bool()> isHeld;
    };

    void check();
    void startTime();

    Scheduler& m_scheduler;
    PillPresenter& m_pill;
    std::optional<Held> m_held;
    std::optional<Scheduler::TimerId> m_check;
};

} // namespace tamblor
