#pragma once

#include "platform/OwnPopup.h"

#include <mutex>

namespace tamblor {

// The program's own pop-up as a test opens it: closed, or open with a focused widget.
class SimOwnPopup final : public OwnPopup {
public:
    std::optional<Field> focusedField() const override
    {
        std::lock_guard lock(m_mutex);
        return m_field;
    }

    void set(std::optional<Field> field)
    {
        std::lock_guard lock(m_mutex);
        m_field = field;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<Field> m_field;
};

} // namespace tamblor
