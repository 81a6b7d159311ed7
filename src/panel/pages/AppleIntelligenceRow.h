#pragma once

#include "panel/pages/HoverRow.h"

#include <string>

namespace tamblor {

class TextLabel;

// The cleanup-model picker's first row: the system's on-device model, which this desktop doesn't
// have. The row is disabled and says why in orange. Object name: "appleIntelligence".
class AppleIntelligenceRow final : public HoverRow {
    Q_OBJECT

public:
    explicit AppleIntelligenceRow(const std::string& unavailableReason, QWidget* parent = nullptr);

    TextLabel* noteLabel() const { return m_note; }

private:
    TextLabel* m_note;
};

} // namespace tamblor
