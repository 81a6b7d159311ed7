/*
 * Shows the model's spending summary and resets it after a second click. One trailing slot holds
 * two widgets, the normal line and the question, and m_confirming decides which is visible. It
 * changes only in setConfirming(), which also calls refresh(), since the breakdown below depends
 * on both the model and the question. The question ends by Reset, by Keep or by a scheduled
 * callback; of these only Reset calls the spending action.
 */
#include "panel/home/SpendRow.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/TextLabel.h"
#include "support/Scheduler.h"

#include <QEvent>
#include <QPushButton>

#include <chrono>

namespace tamblor {

using namespace HomeView;

SpendRow::SpendRow(PanelModel& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_row(nullptr)
    , m_normal(new QWidget)
    , m_confirm(new QWidget)
    , m_spend(new TextLabel({}, 12, QFont::Normal, Design::Role::secondary))
    , m_breakdown(new TextLabel({}, 11, QFont::Normal, Design::Role::tertiary))
{
    setObjectName(QStringLiteral("spendRow"));
    m_spend->setObjectName(QStringLiteral("spendTotal"));
    m_breakdown->setObjectName(QStringLiteral("spendBreakdown"));
    m_breakdown->setWordWrap(true);

    auto* normal = row(8, m_normal);
    normal->addWidget(m_spend);
    auto* resetSymbol = iconButton("arrow.counterclockwise", 10, QFont::DemiBold, Design::Role::tertiary,
        tr("Reset both counters (dictation and notes)"), "spendReset");
    normal->addWidget(resetSymbol);
    connect(resetSymbol, &QAbstractButton::clicked, this, &SpendRow::askToReset);

    auto* confirm = row(6, m_confirm);
    confirm->addWidget(new TextLabel(tr("Reset to $0?"), 12, QFont::Normal, Design::Role::secondary));
    auto* resetButton = smallButton(tr("Reset"), "spendConfirmReset");
    m_resetButton = resetButton;
    confirm->addWidget(resetButton);
    auto* keepButton = iconButton("xmark", 9, QFont::Bold, Design::Role::secondary, tr("Keep it"), "spendKeep");
    confirm->addWidget(keepButton);
    connect(resetButton, &QAbstractButton::clicked, this, &SpendRow::reset);
    connect(keepButton, &QAbstractButton::clicked, this, &SpendRow::keep);

    auto* trailing = new QWidget;
    auto* stack = row(0, trailing);
    stack->addWidget(m_normal);
    stack->addWidget(m_confirm);
    m_row = new SettingRow("dollarsign.circle.fill", Design::Role::green, tr("Spent"), trailing);

    auto* layout = column(0, this);
    layout->addWidget(m_row);
    auto* breakdownBox = new QWidget;
    auto* indent = row(0, breakdownBox);
    indent->setContentsMargins(44, 0, 12, 9);
    indent->addWidget(m_breakdown);
    breakdownBox->setObjectName(QStringLiteral("spendBreakdownBox"));
    layout->addWidget(breakdownBox);
    m_model.follow(this, {PanelSlice::spending}, [this] { refresh(); });
    tintResetButton();
    // Comes last because refresh() reads m_breakdown's parent, which the layouts above provide,
    // and because showing a widget that has no parent yet would open it as a window of its own.
    setConfirming(false);
}

void SpendRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The button carries its own palette colour, which a new appearance or parent does not
    // replace, so the red is looked up again. Setting it sends a palette change to the button, not
    // to this row, so this does not loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        tintResetButton();
}

void SpendRow::tintResetButton()
{
    // "Reset" in the appearance's red.
    if (!m_resetButton)
        return;
    QPalette red = m_resetButton->palette();
    red.setColor(QPalette::ButtonText, Design::color(*this, Design::Role::red));
    m_resetButton->setPalette(red);
}

void SpendRow::askToReset()
{
    setConfirming(true);
    // The pointer turns null if the row is destroyed first, so a late callback touches nothing.
    // confirmSeconds of 4.0 gives 4000 ms.
    QPointer<SpendRow> self(this);
    m_scheduler.schedule(std::chrono::milliseconds(int(confirmSeconds * 1000)), [self] {
        if (self)
            self->setConfirming(false);
    });
}

void SpendRow::reset()
{
    // Without actions nothing is reset, but the question still closes.
    if (PanelActions* actions = m_model.actions())
        actions->settings.resetSpend();
    setConfirming(false);
}

void SpendRow::keep()
{
    setConfirming(false);
}

void SpendRow::refresh()
{
    m_spend->setText(qs(m_model->spendSummary.value_or(std::string())));
    const bool breakdown = m_model->spendBreakdown.has_value() && !m_confirming;
    m_breakdown->setText(qs(m_model->spendBreakdown.value_or(std::string())));
    // Hides the box rather than the label, so that its margins take no space either.
    m_breakdown->parentWidget()->setVisible(breakdown);
}

void SpendRow::setConfirming(bool confirming)
{
    m_confirming = confirming;
    m_normal->setVisible(!confirming);
    m_confirm->setVisible(confirming);
    refresh();
}

} // namespace tamblor
