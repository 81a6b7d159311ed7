#pragma once

#include "platform/KeyEvents.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tamblor {

// A keyboard event source driven by the test: send() plays one event through the filters and
// listeners on the calling thread, exactly as the system source does on its event thread, and
// records what reached the focused application. Filters hear whether their keys are held at once,
// on the calling thread, unless the test holds the answers back to give them itself.
class SimKeyEvents final : public KeyEvents {
public:
    SimKeyEvents();
    ~SimKeyEvents() override;

    bool canListen() override;
    bool canSeeFnKey() const override;
    std::unique_ptr<KeyEventTap> listen(Listener listener) override;
    std::unique_ptr<KeyEventTap> filter(std::vector<Capture> captures, Filter filter, GrabAnswer answer) override;
    void coverModifierTap() override;
    // How often a held modifier's lone tap was covered.
    std::size_t coveredModifierTaps() const;

    void setCanListen(bool allowed);
    void setCanSeeFnKey(bool visible);
    void setFailListen(bool fail);
    // Another program holds every key filters ask for: their grabs are refused.
    void setFailFilter(bool fail);
    // Keeps grab answers until answerNextGrab().
    void setHoldGrabAnswers(bool hold);
    // Gives the oldest grab answer kept back (refused when `held` is false, or when failing
    // filters); false when none is waiting.
    bool answerNextGrab(bool held = true);
    std::size_t waitingGrabAnswers() const;

    // Plays one event; true when it reached the application.
    bool send(const KeyEvent& event);
    bool keyDown(std::int64_t keyCode,
        std::uint64_t flags = 0,
        bool isAutoRepeat = false,
        std::optional<Scheduler::TimePoint> time = std::nullopt);
    bool keyUp(std::int64_t keyCode, std::uint64_t flags = 0, std::optional<Scheduler::TimePoint> time = std::nullopt);
    void
    flagsChanged(std::int64_t keyCode, std::uint64_t flags, std::optional<Scheduler::TimePoint> time = std::nullopt);

    // Everything that reached the focused application so far, re-posted events included.
    std::vector<KeyEvent> delivered() const;
    void clearDelivered();
    std::size_t listenerCount() const;
    std::size_t filterCount() const;
    // The captures of the live filters, most recent filter first.
    std::vector<Capture> captures() const;

private:
    struct Registry;
    class Tap;
    std::shared_ptr<Registry> m_registry;
    std::atomic<std::size_t> m_coveredTaps{0};
};

} // namespace tamblor
