/*
 * Switches between a list page and a single-note page, with openNoteID in the panel model as the
 * switch. Opening a row sets the id and the back button clears it; neither touches the pages
 * directly. refresh() derives the visible page from the id and the inbox, and runs on navigation
 * changes and on the watcher's notices. An entry that leaves the inbox while open therefore brings
 * the list back, even though its id is still set.
 */
#include "notes/views/NotesTab.h"

#include "notes/Inbox.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NotesHeader.h"
#include "notes/views/NotesList.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamblor {

// Both pages are built at once, but the note page holds only its bar until refresh() adds a detail
// view. The inbox and scheduler are kept by reference for those later views, so they must stay
// usable as long as notes can be opened.
NotesTab::NotesTab(PanelModel& model, Inbox& inbox, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_scheduler(scheduler)
    , m_watcher(new InboxWatcher(inbox, scheduler, this))
{
    setObjectName(QStringLiteral("notesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_listPage = new QWidget;
    auto* list = new QVBoxLayout(m_listPage);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    m_header = new NotesHeader(model, true);
    list->addWidget(m_header);
    m_list = new NotesList(
        model, inbox, scheduler, true, [this](const QUuid& id) { m_model.set(&PanelModel::State::openNoteID, id); });
    list->addWidget(m_list);
    column->addWidget(m_listPage);

    m_notePage = new QWidget;
    auto* note = new QVBoxLayout(m_notePage);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(10);
    auto* bar = new QHBoxLayout;
    m_back = new PlainButton(QStringLiteral("Notes"), 12, QFont::Normal, Design::Role::accent, "chevron.left");
    m_back->setObjectName(QStringLiteral("backToNotes"));
    m_back->setSymbolFont(11, QFont::DemiBold);
    bar->addWidget(m_back);
    bar->addStretch(1);
    m_openInWindow
        = new PlainButton({}, 11, QFont::DemiBold, Design::Role::secondary, "arrow.up.left.and.arrow.down.right");
    m_openInWindow->setObjectName(QStringLiteral("openInWindow"));
    m_openInWindow->setToolTip(QStringLiteral("Open in the Notes window"));
    bar->addWidget(m_openInWindow);
    note->addLayout(bar);
    column->addWidget(m_notePage);
    column->addStretch(1);

    connect(
        m_back, &QAbstractButton::clicked, this, [this] { m_model.set(&PanelModel::State::openNoteID, std::nullopt); });
    connect(m_openInWindow, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->notes.openWindow(m_model->openNoteID);
    });
    m_model.follow(this, {PanelSlice::navigation}, [this] { refresh(); });
    connect(m_watcher, &InboxWatcher::changed, this, &NotesTab::refresh);
    refresh();
}

void NotesTab::refresh()
{
    const std::optional<QUuid> open = m_model->openNoteID;
    const bool showingNote = open && m_inbox.entry(*open).has_value();
    // The detail view is kept while the same note stays open, so an inbox notice doesn't discard
    // an edit in progress. Going from note A to note B deletes A's view here and creates B's
    // below. The pointer is cleared because the next test and detail() both read it.
    if (!showingNote || (m_detail && m_detail->noteID() != *open)) {
        delete m_detail;
        m_detail = nullptr;
    }
    if (showingNote && !m_detail) {
        // Each opened note starts with a fresh view: its own text, nothing being edited.
        m_detail = new NoteDetailView(m_model, m_inbox, m_scheduler, *open, true);
        m_notePage->layout()->addWidget(m_detail);
    }
    m_notePage->setVisible(showingNote);
    m_listPage->setVisible(!showingNote);
}

} // namespace tamblor
