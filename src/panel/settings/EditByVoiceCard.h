#pragma once

#include "panel/settings/SettingsCard.h"

#include <QString>

#include <optional>
#include <string>

namespace tamblor {

class PanelModel;

// The card of the "Edit by voice" group: the three Ctrl-key features (editing a selection by
// voice, polishing it with a tap, drafting by voice) and the row that opens the edit model's
// picker. Rows 2 to 4 show only while edit by voice is on and Ctrl is free for it.
class EditByVoiceCard final : public SettingsCard {
    Q_OBJECT

public:
    explicit EditByVoiceCard(PanelModel& model, QWidget* parent = nullptr);

    // The word for the Control key in these texts: "Left Ctrl" while Right Ctrl is the dictation
    // or note key, "Right Ctrl" while Left Ctrl is, else "Ctrl".
    static QString controlKeyName(const std::string& hotkeyName, const std::optional<std::string>& noteKeyName);
};

} // namespace tamblor
