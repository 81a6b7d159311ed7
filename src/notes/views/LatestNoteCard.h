#pragma once

#include "notes/InboxEntry.h"

#include <QAbstractButton>

#include <optional>
#include <vector>

namespace tamblor {

class Card;
class Inbox;
class InboxWatcher;
class PanelModel;
class Scheduler;
class Spinner;
class TextLabel;

// Home's "Recent" card for notes: how many notes there are and the newest one (title, time or a
// spinner while the notes model works on it, a two-line preview). A click opens it in the Notes tab.
class LatestNoteCard final : public QAbstractButton {
    Q_OBJECT

public:
    LatestNoteCard(PanelModel& model, Inbox& inbox, Scheduler& scheduler, QWidget* parent = nullptr);

    // The newest note: the first entry of kind note (caught dictations never count).
    static std::optional<InboxEntry> latest(const std::vector<InboxEntry>& entries);
    // "1 note", "0 notes", "12 notes".
    static std::string countText(std::size_t notes);

    void refresh();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openLatest();

    PanelModel& m_model;
    Inbox& m_inbox;
    Scheduler& m_scheduler;
    InboxWatcher* m_watcher;
    Card* m_card;
    TextLabel* m_count;
    QWidget* m_note;
    TextLabel* m_title;
    Spinner* m_spinner;
    TextLabel* m_time;
    TextLabel* m_preview;
    TextLabel* m_empty;
};

} // namespace tamblor
