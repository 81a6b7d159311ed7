#pragma once

#include "panel/pages/HoverRow.h"

#include <functional>
#include <optional>
#include <string>

namespace tamblor {

class TextLabel;

// The cleanup-model picker's first row: the system's on-device model. With a reason it can't be used
// (always on Linux) the row is disabled and says why in orange; otherwise it offers the model, with a
// check while it is the cleanup provider. Object name: "appleIntelligence".
class AppleIntelligenceRow final : public HoverRow {
    Q_OBJECT

public:
    AppleIntelligenceRow(const std::optional<std::string>& unavailableReason,
        const std::optional<std::string>& cleanupProvider,
        std::function<void()> action,
        QWidget* parent = nullptr);

    static constexpr const char* availableHelp
        = "Cleans up dictations with the AI built into the system. Free and private; a little less polished "
          "than the bigger cloud models, and corrections partway through (\"scratch that\") are typed as heard.";

    TextLabel* noteLabel() const { return m_note; }

private:
    TextLabel* m_note;
};

} // namespace tamblor
