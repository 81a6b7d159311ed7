#pragma once

#include "notes/InboxEntry.h"
#include "panel/PanelModel.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tamblor {

class Inbox;
class InboxWatcher;
class NoteDates;
class NoteRow;
class PlainButton;
class Scheduler;
class TextLabel;

// The searchable, filterable list of inbox entries, grouped by day, newest day first. Opening a row
// is handed to the owner (select it in the window, open it in the tab). The filter lives in the
// panel model, so every list shows the same one; the search text is this list's own.
class NotesList final : public QWidget {
    Q_OBJECT

public:
    using WallTime = std::chrono::system_clock::time_point;

    struct Day {
        std::string title;
        std::vector<const InboxEntry*> entries;
    };

    // The folded search texts (TextSearch), remembered per entry while its words stay the same, so
    // typing into the search field folds nothing again.
    class SearchTexts {
    public:
        const std::string& of(const InboxEntry& entry);

    private:
        struct Item {
            std::string raw;
            std::string folded;
        };
        std::map<QUuid, Item> m_items;
    };

    NotesList(PanelModel& model,
        Inbox& inbox,
        Scheduler& scheduler,
        bool compact,
        std::function<void(const QUuid&)> open,
        QWidget* parent = nullptr);
    ~NotesList() override;

    // The entries that pass the filter and the search (TextSearch), in stored order.
    static std::vector<const InboxEntry*> filtered(const std::vector<InboxEntry>& entries,
        PanelModel::NotesFilter filter,
        std::string_view search,
        SearchTexts* texts = nullptr);
    // The entries by calendar day, newest day first, each day's entries latest first (stable).
    static std::vector<Day> days(const std::vector<const InboxEntry*>& entries, const NoteDates& dates, WallTime now);
    // A segment's label: "All", "My notes", "Caught" with the number of caught entries when above 0.
    static std::string filterLabel(PanelModel::NotesFilter filter, std::size_t caughtCount);
    // The text a search looks in: title, text, app and each output's text.
    static std::string searchText(const InboxEntry& entry);

    QString search() const;
    void setSearch(const QString& text);
    // The row to highlight (the window's selection).
    void setSelected(const std::optional<QUuid>& selected);
    // Redraws from the model and the inbox (also done on their change notices).
    void refresh();

    QLineEdit* searchField() const { return m_search; }
    std::vector<NoteRow*> rows() const;

private:
    PanelModel& m_model;
    Inbox& m_inbox;
    Scheduler& m_scheduler;
    bool m_compact;
    std::function<void(const QUuid&)> m_open;
    std::optional<QUuid> m_selected;
    InboxWatcher* m_watcher;

    QLineEdit* m_search;
    PlainButton* m_clear;
    std::vector<QPushButton*> m_segments;
    QWidget* m_empty;
    TextLabel* m_emptyTitle;
    TextLabel* m_emptyHint;
    QWidget* m_sections;
    QVBoxLayout* m_sectionsLayout;
    std::map<QUuid, NoteRow*> m_rows;
    // What the sections show: each day's title and its entries in order.
    std::vector<std::pair<std::string, std::vector<QUuid>>> m_plan;
    std::unique_ptr<NoteDates> m_dates;
    SearchTexts m_searchTexts;
    std::string m_datesKey;
};

} // namespace tamblor
