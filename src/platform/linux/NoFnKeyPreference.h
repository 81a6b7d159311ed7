#pragma once

#include "platform/FnKeyPreference.h"

namespace tamblor {

// Linux desktops have no setting for an fn-key action: X11 never sees the fn key.
class NoFnKeyPreference final : public FnKeyPreference {
public:
    bool isAvailable() const override { return false; }
    std::string unavailableReason() const override
    {
        return "not applicable: the fn key is handled by the keyboard itself and never reaches X11";
    }
    std::optional<std::int64_t> value() override { return std::nullopt; }
    bool setValue(std::int64_t) override { return false; }
};

} // namespace tamblor
