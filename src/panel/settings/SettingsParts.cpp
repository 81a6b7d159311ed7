/*
 * Factories for the link buttons, notes and padded columns that the settings cards are put
 * together from; the widgets come back without a parent, so the caller has to place them in a
 * layout.
 */
#include "panel/settings/SettingsParts.h"

#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QVBoxLayout>

namespace tamblor::SettingsParts {

PlainButton* link(const QString& title, const QString& name)
{
    auto* button = new PlainButton(title, 11, QFont::Normal, Design::Role::accent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

TextLabel* note(const QString& text, const QString& name)
{
    auto* label = new TextLabel(text, 10, QFont::Normal, Design::Role::tertiary);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Callers cast layout() to QVBoxLayout to add their items, so the layout has to stay of that type.
// Fractional sizes are cut, not rounded: 7.5 becomes 7.
QWidget* block(double vertical, double spacing, const QString& name)
{
    auto* widget = new QWidget;
    widget->setObjectName(name);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(12, int(vertical), 12, int(vertical));
    column->setSpacing(int(spacing));
    return widget;
}

} // namespace tamblor::SettingsParts
