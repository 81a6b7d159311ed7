#pragma once

#include "platform/OnDeviceModel.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace tamblor {

// An on-device model that answers from a script, in any state of availability, for tests and
// previews. It records every request and pre-warm.
class ScriptedOnDeviceModel final : public OnDeviceModel {
public:
    struct Request {
        std::string instructions;
        std::string prompt;
        int maxTokens = 0;
    };

    Availability availability() const override;
    std::string unsupportedReason() const override { return "On-device model not supported (simulated)"; }
    void prewarm() override;
    // The next scripted answer, or the fallback answer when the script is empty; a scripted
    // failure throws Error with its text.
    std::string respond(const std::string& instructions, const std::string& prompt, int maxTokens) override;

    void setAvailability(Availability availability);
    void answer(std::string text);
    void fail(std::string message);
    void setFallbackAnswer(std::string text);

    std::vector<Request> requests() const;
    int prewarmCount() const;

private:
    struct Step {
        std::string text;
        bool failure = false;
    };
    mutable std::mutex m_mutex;
    Availability m_availability = Availability::available;
    std::deque<Step> m_script;
    std::string m_fallback;
    std::vector<Request> m_requests;
    int m_prewarms = 0;
};

} // namespace tamblor
