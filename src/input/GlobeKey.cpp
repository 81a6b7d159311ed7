#include "input/GlobeKey.h"

#include "platform/FnKeyPreference.h"

namespace tamblor::GlobeKey {

std::expected<std::optional<std::int64_t>, std::string> currentValue(FnKeyPreference& preference)
{
    if (!preference.isAvailable()) {
        return std::unexpected(preference.unavailableReason());
    }
    return preference.value();
}

bool setDoNothing(FnKeyPreference& preference)
{
    if (!preference.isAvailable()) {
        return false;
    }
    // The write's own answer is not trusted: only the value read back counts.
    static_cast<void>(preference.setValue(0));
    return preference.value() == std::optional<std::int64_t>(0);
}

} // namespace tamblor::GlobeKey
