/*
 * Builds the history rows on the shared card base and fills them from two sources. The retention
 * picker and the pause switch read the model through SettingBinding, while the count comes from
 * the history store. One refresh callback brings the controls and the count up to date together.
 * It runs once at the end of construction and again when the store reports a change, so both
 * sources end in the same redraw.
 */
#include "panel/settings/HistorySettingsCard.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/Switch.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsParts.h"
#include "settings/DictationHistory.h"

#include <QHBoxLayout>
#include <QPointer>

namespace tamblor {

// Zero takes the counted form as well: 0 gives "0 saved", 1 gives "1 saved", 12 gives "12 saved".
QString HistorySettingsCard::countTitle(std::size_t count)
{
    return count == 1 ? tr("1 saved") : tr("%1 saved").arg(count);
}

HistorySettingsCard::HistorySettingsCard(PanelModel& model, const DictationHistory* history, QWidget* parent)
    : SettingsCard(parent)
{
    setObjectName(QStringLiteral("historySettingsCard"));
    // The condition handed over with the pause and count rows: history counts as on from one day
    // upward, so the 0 of "Off" fails it. It holds the model by reference, so the model must
    // outlive the card.
    const auto on = [&model] { return model->historyKeepDays >= 1; };

    auto* keep = new MenuPicker;
    keep->setMaximumWidth(120);
    keep->setToolTip(tr("How long dictations stay saved. Off saves nothing and deletes what's saved."));
    // Here 0 days means that nothing is kept. The choice goes through the shell's own
    // setHistoryKeepDays and not through a plain settings patch.
    SettingBinding::bindDays(
        *keep, model, [](const PanelModel::State& s) { return s.historyKeepDays; },
        {{0, "Off"}, {1, "1 day"}, {7, "7 days"}, {30, "30 days"}, {90, "90 days"}},
        [](PanelActions& shell, std::int64_t days) { shell.settings.setHistoryKeepDays(days); },
        QStringLiteral("panelSetHistoryKeepDays"));
    addRow(new SettingRow("clock.arrow.circlepath", Design::Role::indigo, tr("Keep history"), keep));

    auto* pause = new Switch;
    pause->setToolTip(tr("While paused, new dictations aren't saved. Also in the tray menu (right-click)."));
    SettingBinding::bind(*pause, model, &PanelModel::State::historyPaused, {"history", "paused"});
    addRow(new SettingRow("pause.fill", Design::Role::orange, tr("Pause history"), pause), on);

    auto* links = new QWidget;
    auto* line = new QHBoxLayout(links);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    PlainButton* seeAll = SettingsParts::link(tr("See all"), QStringLiteral("showingHistory"));
    PlainButton* clear = SettingsParts::link(tr("Clear…"), QStringLiteral("panelClearHistory"));
    line->addWidget(seeAll);
    line->addWidget(clear);
    connect(seeAll, &QAbstractButton::clicked, this, [&model] { model.set(&PanelModel::State::showingHistory, true); });
    connect(clear, &QAbstractButton::clicked, this,
        [&model] { SettingBinding::act(model, [](PanelActions& shell) { shell.history.clearHistory(); }); });
    auto* countRow = new SettingRow("tray.full.fill", Design::Role::gray, {}, links);
    countRow->setObjectName(QStringLiteral("historyCount"));
    addRow(countRow, on);

    onRefresh([keep, pause, countRow, seeAll, clear, history] {
        keep->refresh();
        pause->refresh();
        // Without a store the count is 0, which also turns both links off below.
        const std::size_t count = history ? history->entries().size() : 0;
        countRow->setTitle(countTitle(count));
        seeAll->setEnabled(count > 0);
        clear->setEnabled(count > 0);
    });
    if (history) {
        // The store's callback can't rely on the card still existing, so it holds a QPointer: once
        // the card is destroyed the pointer is null and the call does nothing.
        QPointer<HistorySettingsCard> self(this);
        m_historyWatch = history->observe([self] {
            if (self)
                self->refresh();
        });
    }
    // The count row was created with an empty title, so this first refresh has to come after the
    // callback is registered.
    refresh();
}

} // namespace tamblor
