/*
 * Shows a permanently disabled entry with an icon, a title line and the reason it is unavailable,
 * which appears both as the note and as the tooltip; the constructor does all the work.
 */
#include "panel/pages/AppleIntelligenceRow.h"

#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamblor {

AppleIntelligenceRow::AppleIntelligenceRow(const std::string& unavailableReason, QWidget* parent)
    : HoverRow(7, parent)
    , m_note(new TextLabel(QString::fromStdString(unavailableReason), 11, QFont::Normal, Design::Role::orange))
{
    setObjectName(QStringLiteral("appleIntelligence"));
    setEnabled(false);
    setToolTip(QString::fromStdString(unavailableReason));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(10);
    auto* icon = new SymbolView("sparkles", 15, QFont::Normal, Design::Role::secondary);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedWidth(20);
    row->addWidget(icon);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(5);
    title->addWidget(new TextLabel(QStringLiteral("Apple Intelligence"), 13, QFont::Medium));
    title->addWidget(new TextLabel(QStringLiteral("on this computer"), 10, QFont::Normal, Design::Role::tertiary));
    title->addStretch(1);
    lines->addLayout(title);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWrapsAnywhere(true);
    lines->addWidget(m_note);
    row->addLayout(lines, 1);
    // The children let mouse events through, so the pointer over the icon or a text still counts
    // as over the row, which carries the tooltip. This has to come after the layouts are joined:
    // the labels get the row as their parent only when `lines` is added to it, and findChildren()
    // would miss them before that.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace tamblor
