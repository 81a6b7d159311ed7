#pragma once

#include "panel/pages/HoverRow.h"

#include <functional>

namespace tamblor {

// The edit-model picker's first row: "Same as cleanup model", with a check while it is the choice.
// Object name: "sameAsCleanup".
class SameAsCleanupRow final : public HoverRow {
    Q_OBJECT

public:
    SameAsCleanupRow(bool selected, std::function<void()> action, QWidget* parent = nullptr);
};

} // namespace tamblor
