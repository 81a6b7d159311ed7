#pragma once

#include "panel/PanelModel.h"
#include "panel/settings/SettingsGroups.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace tamblor {

class DictationHistory;
class ModelDownloader;
class OpenRouterKeyRow;
class SettingsGroup;

// What the Settings tab takes from other parts of the program; each may be left out.
struct SettingsTabPieces {
    // Starts and stops the speech-model downloads (null: the Download buttons do nothing).
    ModelDownloader* downloader = nullptr;
    // The notes settings card (none: the Notes group leaves it out).
    std::function<QWidget*(PanelModel&)> notesSettingsCard;
};

// The Settings tab: every user setting in twelve titled groups, changed in place. It reads only
// the panel model and asks only the shell (the model's actions(); without them it is inert). It
// updates in place on the model's change notice (once per loop turn), so what the user is typing,
// the cursor and the focus survive every refresh.
class SettingsTab final : public QWidget {
    Q_OBJECT

public:
    using Pieces = SettingsTabPieces;

    // history: the saved-history store whose count the History group shows (may be null).
    SettingsTab(PanelModel& model, const DictationHistory* history, Pieces pieces = {}, QWidget* parent = nullptr);

    // The OpenRouter key row's save: see OpenRouterKeyRow::saveKey.
    void saveKey();
    // Re-reads the model into every group.
    void refresh();

    const std::vector<SettingsGroup*>& groups() const { return m_groups; }
    OpenRouterKeyRow* keyRow() const { return m_keyRow; }

private:
    SettingsGroup* addGroup(const QString& title, const std::optional<QString>& subtitle);

    PanelModel& m_model;
    std::vector<SettingsGroup*> m_groups;
    std::vector<std::function<void()>> m_refreshers;
    OpenRouterKeyRow* m_keyRow = nullptr;
};

} // namespace tamblor
