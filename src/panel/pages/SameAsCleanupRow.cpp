/*
 * Lays out a fixed icon, a title with a note under it and, when selected, a check, then makes the
 * whole row one click target that runs the given action.
 */
#include "panel/pages/SameAsCleanupRow.h"

#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamblor {

SameAsCleanupRow::SameAsCleanupRow(bool selected, std::function<void()> action, QWidget* parent)
    : HoverRow(7, parent)
{
    setObjectName(QStringLiteral("sameAsCleanup"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(10);
    auto* icon = new SymbolView("arrow.uturn.left.circle", 15, QFont::Normal, Design::Role::secondary);
    icon->setFixedWidth(20);
    row->addWidget(icon);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(new TextLabel(QStringLiteral("Same as cleanup model"), 13, QFont::Medium));
    lines->addWidget(new TextLabel(
        QStringLiteral("Faster and cheaper; edits change less"), 11, QFont::Normal, Design::Role::secondary));
    row->addLayout(lines, 1);
    if (selected) {
        auto* check = new SymbolView("checkmark.circle.fill", 13, QFont::Normal, Design::Role::accent);
        check->setObjectName(QStringLiteral("selectedMark"));
        row->addWidget(check);
    }
    // Has to stay after all the widgets are added: findChildren() searches recursively but sees
    // only those that exist now, and the two labels become children of the row only when
    // addLayout() attaches their column.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

} // namespace tamblor
