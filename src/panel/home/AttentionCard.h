#pragma once

#include "panel/PanelModel.h"
#include "panel/home/TintedCard.h"

#include <string>
#include <utility>
#include <vector>

namespace tamblor {

// "Finish setting up": each permission not granted with an "Open" button, then each warning.
class AttentionCard final : public TintedCard {
    Q_OBJECT

public:
    explicit AttentionCard(PanelModel& model, QWidget* parent = nullptr);

    void refresh();

private:
    PanelModel& m_model;
    bool m_built = false;
    std::pair<std::vector<PanelModel::Permission>, std::vector<std::string>> m_shown;
};

} // namespace tamblor
