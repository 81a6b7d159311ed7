#pragma once

#include "panel/home/TintedCard.h"

namespace tamblor {

class PanelModel;

// "Finish setting up": each permission not granted with an "Open" button, then each warning.
class AttentionCard final : public TintedCard {
    Q_OBJECT

public:
    explicit AttentionCard(PanelModel& model, QWidget* parent = nullptr);

    void refresh();

private:
    PanelModel& m_model;
};

} // namespace tamblor
