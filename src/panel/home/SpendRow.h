#pragma once

#include <QPointer>
#include <QWidget>

namespace tamblor {

class PanelModel;
class PlainButton;
class Scheduler;
class SettingRow;
class TextLabel;

// "Spent": the cleanup's running cost with its breakdown below, and a reset symbol that asks
// "Reset to $0?" for four seconds before it withdraws the question.
class SpendRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr double confirmSeconds = 4.0;

    SpendRow(PanelModel& model, Scheduler& scheduler, QWidget* parent = nullptr);

    bool confirming() const { return m_confirming; }
    void askToReset();
    void reset();
    void keep();
    void refresh();

    TextLabel* spendLabel() const { return m_spend; }
    TextLabel* breakdownLabel() const { return m_breakdown; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void setConfirming(bool confirming);
    void tintResetButton();

    PanelModel& m_model;
    Scheduler& m_scheduler;
    bool m_confirming = false;
    SettingRow* m_row;
    QWidget* m_normal;
    QWidget* m_confirm;
    TextLabel* m_spend;
    TextLabel* m_breakdown;
    QWidget* m_resetButton = nullptr;
};

} // namespace tamblor
