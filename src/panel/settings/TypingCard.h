#pragma once

#include "panel/settings/SettingsCard.h"

namespace tamblor {

class PanelModel;

// The card of the "Typing" group: fitting text to the cursor, keeping the clipboard, including
// copied items, the phrases that send and the ones that take a dictation back.
class TypingCard final : public SettingsCard {
    Q_OBJECT

public:
    explicit TypingCard(PanelModel& model, QWidget* parent = nullptr);
};

} // namespace tamblor
