#pragma once

#include "platform/UserDefaults.h"

namespace tamblor {

// User defaults in memory, for tests. Values go through their JSON text on the way in, as they
// would through the file (a non-finite number comes back as null).
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::ordered_json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::ordered_json value) override;
    void removeValue(std::string_view key) override;

private:
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};

} // namespace tamblor
