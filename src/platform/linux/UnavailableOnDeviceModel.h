#pragma once

#include "platform/OnDeviceModel.h"

namespace tamblor {

// Linux desktops have no system language model: always unavailable, prewarm does nothing.
class UnavailableOnDeviceModel final : public OnDeviceModel {
public:
    Availability availability() const override { return Availability::unsupportedSystem; }
    std::string unsupportedReason() const override;
    void prewarm() override {}
    std::string respond(const std::string& instructions, const std::string& prompt, int maxTokens) override;
};

} // namespace tamblor
