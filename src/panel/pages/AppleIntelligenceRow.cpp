#include "panel/pages/AppleIntelligenceRow.h"

#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamblor {

AppleIntelligenceRow::AppleIntelligenceRow(const std::optional<std::string>& unavailableReason,
    const std::optional<std::string>& cleanupProvider,
    std::function<void()> action,
    QWidget* parent)
    : HoverRow(7, parent)
    , m_note(new TextLabel(unavailableReason ? QString::fromStdString(*unavailableReason)
                                             : QStringLiteral("Free · no API key · nothing leaves the computer"),
          11,
          QFont::Normal,
          unavailableReason ? Design::Role::orange : Design::Role::secondary))
{
    setObjectName(QStringLiteral("appleIntelligence"));
    setEnabled(!unavailableReason);
    setToolTip(unavailableReason ? QString::fromStdString(*unavailableReason) : QString::fromUtf8(availableHelp));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(10);
    auto* icon = new SymbolView(
        "sparkles", 15, QFont::Normal, unavailableReason ? Design::Role::secondary : Design::Role::purple);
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
    m_note->setElided(true);
    lines->addWidget(m_note);
    row->addLayout(lines, 1);
    if (cleanupProvider == "apple") {
        auto* check = new SymbolView("checkmark.circle.fill", 13, QFont::Normal, Design::Role::accent);
        check->setObjectName(QStringLiteral("selectedMark"));
        row->addWidget(check);
    }
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

} // namespace tamblor
