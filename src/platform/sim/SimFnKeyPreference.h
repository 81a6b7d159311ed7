/*
 * Keeps one optional integer in memory, which setValue() changes unless writes are refused and
 * setStored() changes regardless.
 */
#pragma once

#include "platform/FnKeyPreference.h"

namespace tamblor {

// An fn-key setting in memory; the test decides whether writes stick.
class SimFnKeyPreference final : public FnKeyPreference {
public:
    bool isAvailable() const override { return true; }
    std::string unavailableReason() const override { return {}; }
    std::optional<std::int64_t> value() override { return m_value; }
    bool setValue(std::int64_t value) override
    {
        // A refused write keeps the old value: with 2 stored, setValue(3) returns false and
        // value() still gives 2.
        if (m_refuseWrites) {
            return false;
        }
        m_value = value;
        return true;
    }

    void setStored(std::optional<std::int64_t> value) { m_value = value; }
    void setRefuseWrites(bool refuse) { m_refuseWrites = refuse; }

private:
    std::optional<std::int64_t> m_value;
    bool m_refuseWrites = false;
};

} // namespace tamblor
