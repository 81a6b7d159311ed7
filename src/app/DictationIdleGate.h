#pragma once

#include "app/IdleGate.h"
#include "dictation/DictationController.h"

#include <functional>
#include <memory>

namespace tamblor {

class Scheduler;

// Dictation at rest as the dictation controller tells it: idle, with no recording, no second tap
// awaited and no job running. The owner passes every state change on. Main thread only.
class DictationIdleGate final : public IdleGate {
public:
    DictationIdleGate(Scheduler& scheduler, std::weak_ptr<DictationController> controller);

    bool isIdle() const override;
    void whenIdle(std::function<void()> then) override;
    // The controller's new state: a waiting call runs on the next turn once it is idle.
    void stateChanged(const DictationController::State& state);

private:
    Scheduler& m_scheduler;
    std::weak_ptr<DictationController> m_controller;
    std::function<void()> m_then;
};

} // namespace tamblor
