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
class PlainButton;
class Scheduler;

// The panel's Notes page: the header and the list, or, while the panel model's openNoteID names an
// entry, that note under a bar with a back button and a button that opens it in the Notes window.
class NotesTab final : public QWidget {
    Q_OBJECT

public:
    NotesTab(PanelModel& model, Inbox& inbox, Scheduler& scheduler, QWidget* parent = nullptr);

    void refresh();

    NotesList* list() const { return m_list; }
    // Null while the list shows.
    NoteDetailView* detail() const { return m_detail; }

private:
    PanelModel& m_model;
    Inbox& m_inbox;
    Scheduler& m_scheduler;
    InboxWatcher* m_watcher;
    QWidget* m_listPage;
    NotesHeader* m_header;
    NotesList* m_list;
    QWidget* m_notePage;
    PlainButton* m_back;
    PlainButton* m_openInWindow;
    NoteDetailView* m_detail = nullptr;
};

} // namespace tamblor
