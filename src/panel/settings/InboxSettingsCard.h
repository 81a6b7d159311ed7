#pragma once

#include "panel/settings/SettingsCard.h"

namespace tamblor {

class PanelModel;

// The second card of the "Notes" group: catching dictations made with no text field, the phrases
// that make a dictation a note, how long caught dictations stay, and the note file.
class InboxSettingsCard final : public SettingsCard {
    Q_OBJECT

public:
    explicit InboxSettingsCard(PanelModel& model, QWidget* parent = nullptr);
};

} // namespace tamblor
