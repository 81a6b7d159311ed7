#pragma once

#include "panel/settings/SettingsCard.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace tamblor {

class DictationHistory;
class PanelModel;

// The card of the "History" group: how long dictations stay saved, pausing, how many are saved,
// "See all" and "Clear…". The count is read from the history store, and the card redraws when
// the store or the model changes.
class HistorySettingsCard final : public SettingsCard {
    Q_OBJECT

public:
    // history may be null (no store: nothing saved).
    HistorySettingsCard(PanelModel& model, const DictationHistory* history, QWidget* parent = nullptr);

    // "1 saved", else the count and " saved".
    static QString countTitle(std::size_t count);

private:
    std::shared_ptr<void> m_historyWatch;
};

} // namespace tamblor
