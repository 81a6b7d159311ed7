#pragma once

// The keyboard monitor's delegate the dictation benchmarks put in front of the controller.

#include "dictation/DictationController.h"
#include "input/KeyboardMonitorDelegate.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace tamblor::bench {

// Passes every call on to the controller; a benchmark overrides the calls it times and passes them
// on through this class.
class ForwardingKeyDelegate : public KeyboardMonitorDelegate {
public:
    explicit ForwardingKeyDelegate(std::shared_ptr<DictationController> controller)
        : m_controller(std::move(controller))
    {
    }
    void hotkeyPressed() override { m_controller->hotkeyPressed(); }
    void hotkeyReleased() override { m_controller->hotkeyReleased(); }
    void noteKeyPressed() override { m_controller->noteKeyPressed(); }
    void noteKeyReleased() override { m_controller->noteKeyReleased(); }
    void escapePressed() override { m_controller->escapePressed(); }
    void escapeTakenElsewhere() override { m_controller->escapeTakenElsewhere(); }
    void otherKeyPressed(std::int64_t keyCode) override { m_controller->otherKeyPressed(keyCode); }
    void controlPressed() override { m_controller->controlPressed(); }
    void spaceMuteChanged(bool held) override { m_controller->spaceMuteChanged(held); }
    void enterPressed() override { m_controller->enterPressed(); }

private:
    std::shared_ptr<DictationController> m_controller;
};

} // namespace tamblor::bench
