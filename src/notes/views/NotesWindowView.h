#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

namespace tamblor {

class Inbox;
class InboxWatcher;
class NoteDetailView;
class NotesHeader;
class NotesList;
class PanelModel;
class Scheduler;

// The Notes window's content: the list on the left (320 points), the selected note on the right.
// The selection is the window's own: it starts from the panel model's opened note, follows later
// requests to show a note, and is reported as the model's windowNoteID.
class NotesWindowView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 480;
    static constexpr int listWidth = 320;

    NotesWindowView(PanelModel& model, Inbox& inbox, Scheduler& scheduler, QWidget* parent = nullptr);

    const std::optional<QUuid>& selected() const { return m_selected; }
    void select(const std::optional<QUuid>& id);
    // The window's content came on screen: picks the note to show.
    void appear();

    NotesList* list() const { return m_list; }
    // Null until a note has been shown.
    NoteDetailView* detail() const { return m_detail; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void modelChanged();
    void refresh();

    PanelModel& m_model;
    Inbox& m_inbox;
    Scheduler& m_scheduler;
    InboxWatcher* m_watcher;
    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_lastOpenNoteID;

    NotesHeader* m_header;
    NotesList* m_list;
    QWidget* m_noteColumn;
    NoteDetailView* m_detail = nullptr;
    QWidget* m_placeholder;
};

} // namespace tamblor
