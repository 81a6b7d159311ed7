/*
 * Builds one row for a catalogue model from text labels, an optional check and an optional star
 * button, with all layout and wiring done in the constructor. The selected and favourite states
 * are taken in as arguments and nothing here changes them afterwards, so new values need a new
 * row. After construction the code only alters the star's opacity, which hoverChanged() derives
 * from the favourite flag and the pointer.
 */
#include "panel/pages/ModelRow.h"

#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamblor {

// Splits at the first ": " only, so "A: B: C" gives ("B: C", "A"). A colon with no space after it
// does not split: "a:b" stays whole and the vendor comes from the id.
std::pair<std::string, std::string> ModelRow::displayName(const OpenRouterModel& model)
{
    const auto colon = model.name.find(": ");
    if (colon == std::string::npos)
        return {model.name, model.vendorID()};
    return {model.name.substr(colon + 2), model.name.substr(0, colon)};
}

ModelRow::ModelRow(const OpenRouterModel& model,
    bool selected,
    const std::string& priceLine,
    bool isFavorite,
    std::function<void()> onToggleFavorite,
    std::function<void()> action,
    QWidget* parent)
    : HoverRow(8, parent)
    , m_isFavorite(isFavorite)
    , m_price(new TextLabel(QString::fromStdString(priceLine), 11, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("model:") + QString::fromStdString(model.id));
    setToolTip(QString::fromStdString(model.id));
    setSelectedLook(selected);
    const auto [name, vendor] = displayName(model);
    auto* nameLabel = new TextLabel(QString::fromStdString(name), 13, QFont::Medium);
    auto* vendorLabel = new TextLabel(QString::fromStdString(vendor), 10, QFont::Normal, Design::Role::tertiary);
    nameLabel->setObjectName(QStringLiteral("name"));
    vendorLabel->setObjectName(QStringLiteral("vendor"));
    m_price->setObjectName(QStringLiteral("priceLine"));
    // Plain text keeps a catalogue name that looks like markup from being rendered as rich text.
    // Letting the mouse through makes a press on a label land on the row, which is the button.
    for (TextLabel* label : {nameLabel, vendorLabel, m_price}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    nameLabel->setWrapsAnywhere(true);
    m_price->setWrapsAnywhere(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(5);
    title->addWidget(nameLabel, 0);
    title->addWidget(vendorLabel, 0);
    title->addStretch(1);
    lines->addLayout(title);
    lines->addWidget(m_price);
    // The text takes all spare width, which keeps the check and the star at the right edge.
    row->addLayout(lines, 1);
    if (selected) {
        auto* check = new SymbolView("checkmark.circle.fill", 13, QFont::Normal, Design::Role::accent);
        check->setObjectName(QStringLiteral("selectedMark"));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addSpacing(4);
        row->addWidget(check);
    }
    // An empty callback means no star: m_star and m_starEffect then stay null, which starOpacity()
    // and hoverChanged() test for.
    if (onToggleFavorite) {
        m_star = new PlainButton({}, 12, QFont::Normal, isFavorite ? Design::Role::yellow : Design::Role::secondary,
            isFavorite ? "star.fill" : "star");
        m_star->setObjectName(QStringLiteral("star"));
        m_star->setFixedSize(20, 20);
        m_star->setToolTip(
            isFavorite ? QStringLiteral("Remove from Recommended") : QStringLiteral("Add to Recommended"));
        // Fading instead of hiding keeps the star's 20 by 20 place in the layout, so the text does
        // not wrap anew when the pointer enters.
        m_starEffect = new QGraphicsOpacityEffect(m_star);
        m_star->setGraphicsEffect(m_starEffect);
        row->addWidget(m_star);
        connect(m_star, &QAbstractButton::clicked, this, [toggle = std::move(onToggleFavorite)] { toggle(); });
    }
    // Sets the starting opacity, since a new QGraphicsOpacityEffect does not start at 0 or 1. It
    // has to follow the creation of the effect.
    hoverChanged();
    // Calling an empty std::function throws, so without an action nothing is connected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

double ModelRow::starOpacity() const
{
    return m_starEffect ? m_starEffect->opacity() : 0;
}

void ModelRow::hoverChanged()
{
    if (m_starEffect)
        m_starEffect->setOpacity(m_isFavorite || hovering() ? 1.0 : 0.0);
}

} // namespace tamblor
