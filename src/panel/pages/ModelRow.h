#pragma once

#include "cleanup/OpenRouterModel.h"
#include "panel/pages/HoverRow.h"

#include <functional>
#include <string>

class QGraphicsOpacityEffect;

namespace tamblor {

class PlainButton;
class TextLabel;

// One catalogue model in the model picker: its display name with the vendor label, the price line
// under it, a check when it is the selected one, and for paid models a star that adds it to or
// removes it from Recommended (visible while the pointer is over the row, always for a favourite).
// A click anywhere but the star runs `action`. Object name: "model:" + the model's id.
class ModelRow final : public HoverRow {
    Q_OBJECT

public:
    ModelRow(const OpenRouterModel& model,
        bool selected,
        const std::string& priceLine,
        bool isFavorite,
        std::function<void()> onToggleFavorite,
        std::function<void()> action,
        QWidget* parent = nullptr);

    // The name and vendor label a row shows: "Vendor: Model" gives ("Model", "Vendor"); a name
    // without ": " gives (the name, the first part of the id).
    static std::pair<std::string, std::string> displayName(const OpenRouterModel& model);

    // Null for a free model.
    PlainButton* star() const { return m_star; }
    // How opaque the star is drawn: 1 for a favourite or while the pointer is over the row, else 0.
    double starOpacity() const;
    TextLabel* priceLabel() const { return m_price; }

protected:
    void hoverChanged() override;

private:
    bool m_isFavorite;
    PlainButton* m_star = nullptr;
    QGraphicsOpacityEffect* m_starEffect = nullptr;
    TextLabel* m_price;
};

} // namespace tamblor
