/*
 * Stacks rows in a card and decides at each refresh which of them show. Entries keep the order
 * they were added in; refresh first settles rows and dividers from their conditions, then runs the
 * registered steps in order.
 */
#include "panel/settings/SettingsCard.h"

#include "panel/kit/RowDivider.h"

namespace tamblor {

SettingsCard::SettingsCard(QWidget* parent)
    : Card(0, parent)
{
    setObjectName(QStringLiteral("settingsCard"));
}

QWidget* SettingsCard::addRow(QWidget* row, std::function<bool()> shown)
{
    RowDivider* divider = nullptr;
    if (!m_entries.empty()) {
        divider = new RowDivider(RowDivider::rowInset);
        addWidget(divider);
    }
    addWidget(row);
    m_entries.push_back({row, divider, std::move(shown), false});
    return row;
}

QWidget* SettingsCard::addAttached(QWidget* piece, std::function<bool()> shown)
{
    addWidget(piece);
    m_entries.push_back({piece, nullptr, std::move(shown), true});
    return piece;
}

void SettingsCard::onRefresh(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
}

void SettingsCard::refresh()
{
    bool anyRowAbove = false;
    for (const Entry& entry : m_entries) {
        const bool shown = !entry.shown || entry.shown();
        entry.widget->setVisible(shown);
        // A divider belongs to the row below it. If the first of three rows is hidden, the second
        // shows without its divider and the third with one. Attached pieces do not count as a row
        // above.
        if (entry.divider)
            entry.divider->setVisible(shown && anyRowAbove);
        if (shown && !entry.attached)
            anyRowAbove = true;
    }
    for (const auto& step : m_steps)
        step();
}

std::vector<QWidget*> SettingsCard::shownRows() const
{
    std::vector<QWidget*> rows;
    for (const Entry& entry : m_entries) {
        // isHidden reads the widget's own flag, so the answer holds while the card is off screen,
        // when isVisible would be false for every row.
        if (!entry.attached && !entry.widget->isHidden())
            rows.push_back(entry.widget);
    }
    return rows;
}

int SettingsCard::shownDividers() const
{
    int count = 0;
    for (const Entry& entry : m_entries) {
        if (entry.divider && !entry.divider->isHidden())
            ++count;
    }
    return count;
}

} // namespace tamblor
