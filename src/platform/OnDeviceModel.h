#pragma once

#include <string>

namespace tamblor {

// The system's on-device language model, which cleans text without a network. Linux desktops
// have none; the simulation stands in for one in tests.
class OnDeviceModel {
public:
    enum class Availability {
        unsupportedSystem, // the system has no on-device model at all: unsupportedReason() says why
        available,
        deviceNotEligible,
        notEnabled, // switched off by the user
        modelNotReady, // still downloading
        otherReason,
    };

    virtual ~OnDeviceModel() = default;

    // Cheap; asked afresh before every use. Callable from any thread.
    virtual Availability availability() const = 0;
    virtual std::string unsupportedReason() const = 0;
    // Loads the model ahead of a request; returns at once.
    virtual void prewarm() = 0;
    // One answer with greedy sampling and at most maxTokens tokens, the system prompt as the
    // session's instructions. Blocking: never on the main thread. Throws Error.
    virtual std::string respond(const std::string& instructions, const std::string& prompt, int maxTokens) = 0;
};

} // namespace tamblor
