#pragma once

#include "panel/pages/CoalescedRefresh.h"

#include "platform/Calendar.h"
#include "settings/SavedDictation.h"

#include <QMenu>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class DateTexts;
class DictationHistory;
class LazyColumn;
class PanelModel;
class PlainButton;
class Scheduler;
class SearchField;
class TextLabel;

// The history page: the saved dictations grouped by day, newest first, with a search, a click to
// copy, a menu per row (copy, copy what was said, turn into a note, delete), the paused banner and
// "Clear…". It redraws in place (once per turn of the loop) when the panel model or the store
// changes; the search, the scroll position and the "Copied" label stay. Rows are made as they
// scroll into view.
class HistoryView final : public QWidget {
    Q_OBJECT

public:
    using WallTime = std::chrono::system_clock::time_point;

    struct Day {
        Calendar::Day day;
        std::vector<SavedDictation> items;
    };

    enum class MenuAction { copy, copyOriginal, turnIntoNote, divider, remove };
    struct MenuItem {
        std::string title; // empty for the divider
        MenuAction action;
        bool operator==(const MenuItem&) const = default;
    };

    // How long a row says "Copied".
    static constexpr std::chrono::milliseconds copiedFor{1200};

    // locale: the ICU locale of day titles and times; empty: the environment's LC_TIME locale.
    HistoryView(PanelModel& model,
        Scheduler& scheduler,
        DictationHistory& history,
        const Calendar& calendar,
        int height = 560,
        std::string locale = {},
        QWidget* parent = nullptr);
    ~HistoryView() override;

    // Neighbouring entries of one calendar day form a group, in store order.
    static std::vector<Day> days(const std::vector<SavedDictation>& shown, const DateTexts& dates);
    // "Kept on this computer for 7 days. Text only, never audio."
    static std::string footnote(std::int64_t keepDays);
    static std::vector<MenuItem> menuItems(const SavedDictation& entry);
    // The empty-state text under the list, or nothing when entries are shown.
    static std::optional<std::string> emptyText(bool storeIsEmpty, std::size_t shownCount, const std::string& search);

    SearchField* searchField() const { return m_search; }
    LazyColumn* list() const { return m_list; }
    std::optional<QUuid> copied() const { return m_copied; }
    // The row menu opened last, while it is open.
    QMenu* openMenu() const { return m_menu; }

    // What the row's parts do (the row's widgets call these).
    void copyRow(const QUuid& id);
    void openRowMenu(const QUuid& id, QPoint globalPosition);
    void perform(MenuAction action, const QUuid& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    std::optional<SavedDictation> entry(const QUuid& id) const;

    PanelModel& m_model;
    Scheduler& m_scheduler;
    DictationHistory& m_history;
    std::unique_ptr<DateTexts> m_dates;
    std::shared_ptr<void> m_observation;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CoalescedRefresh m_pendingRefresh{m_scheduler, m_alive, [this] { refresh(); }};
    std::optional<QUuid> m_copied;
    std::uint64_t m_copiedTimer = 0;

    SearchField* m_search;
    QWidget* m_banner;
    LazyColumn* m_list;
    TextLabel* m_footnote;
    PlainButton* m_clear;
    QPointer<QMenu> m_menu;
};

} // namespace tamblor
