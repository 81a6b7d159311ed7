/*
 * Lays out the list and note columns and keeps them in step with one selection, m_selected.
 * Choices in the list and new openNoteID values come in through select(), while appear() picks
 * afresh when the view is shown; both store the choice, hand it to the model and the list, then
 * call refresh(). refresh() decides between the detail view and the placeholder, and also runs on
 * inbox changes, so a selection whose entry is gone falls back to the placeholder.
 */
#include "notes/views/NotesWindowView.h"

#include "notes/Inbox.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NotesHeader.h"
#include "notes/views/NotesList.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tamblor {

namespace {

class ListColumn final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Design::withOpacity(Design::colors(*this).primary, 0.02));
        QScrollArea::paintEvent(event);
    }
};

class Divider final : public QWidget {
public:
    Divider()
    {
        setFixedWidth(1);
        setObjectName(QStringLiteral("divider"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Design::colors(*this).hairline); }
};

QScrollArea* scrollArea(QScrollArea* area, QWidget* content)
{
    area->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the viewport's width, which it has to fit because the horizontal
    // bar is off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The area takes ownership of the content, whose layout must already be installed.
    area->setWidget(content);
    return area;
}

} // namespace

NotesWindowView::NotesWindowView(PanelModel& model, Inbox& inbox, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_scheduler(scheduler)
    , m_watcher(new InboxWatcher(inbox, scheduler, this))
{
    setObjectName(QStringLiteral("notesWindowView"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* listContent = new QWidget;
    auto* listStack = new QVBoxLayout(listContent);
    listStack->setContentsMargins(14, 14, 14, 14);
    listStack->setSpacing(12);
    m_header = new NotesHeader(model, false);
    listStack->addWidget(m_header);
    m_list = new NotesList(model, inbox, scheduler, false, [this](const QUuid& id) { select(id); });
    listStack->addWidget(m_list);
    listStack->addStretch(1);
    auto* list = scrollArea(new ListColumn, listContent);
    list->setObjectName(QStringLiteral("listColumn"));
    list->setFixedWidth(listWidth);
    columns->addWidget(list);
    columns->addWidget(new Divider);

    m_noteColumn = new QWidget;
    auto* noteStack = new QVBoxLayout(m_noteColumn);
    noteStack->setContentsMargins(20, 20, 20, 20);
    m_placeholder = new QWidget;
    m_placeholder->setObjectName(QStringLiteral("selectNote"));
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setContentsMargins(0, 120, 0, 0);
    placeholder->setSpacing(8);
    placeholder->addWidget(new SymbolView("note.text", 36, QFont::Normal, Design::Role::tertiary), 0, Qt::AlignHCenter);
    placeholder->addWidget(new TextLabel(QStringLiteral("Select a note"), 14, QFont::Medium, Design::Role::secondary),
        0, Qt::AlignHCenter);
    noteStack->addWidget(m_placeholder);
    // The stretch stays last and takes the spare height, which keeps the note or the placeholder
    // at the top.
    noteStack->addStretch(1);
    auto* notes = scrollArea(new QScrollArea, m_noteColumn);
    notes->setObjectName(QStringLiteral("noteColumn"));
    // Only this column stretches: at the minimum width of 760 it gets 760 - 320 - 1 = 439 points.
    columns->addWidget(notes, 1);

    m_model.follow(this, {PanelSlice::navigation}, [this] { modelChanged(); });
    connect(m_watcher, &InboxWatcher::changed, this, &NotesWindowView::refresh);
    // The note already open is recorded as seen, so it isn't taken for a new request; appear()
    // picks it up on the first show.
    m_lastOpenNoteID = m_model->openNoteID;
    refresh();
}

void NotesWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as on return from minimised, and
    // must not replace the user's choice. A hidden window shown again by the program does pick
    // afresh.
    if (!event->spontaneous())
        appear();
}

void NotesWindowView::appear()
{
    // Recorded first, so a model notice set off by the change below finds no new request in
    // modelChanged().
    m_lastOpenNoteID = m_model->openNoteID;
    std::optional<QUuid> pick = m_model->openNoteID;
    if (!pick) {
        // With no note asked for, the first entry of kind note in the inbox's order wins; if there
        // is none, the pick stays empty and so does windowNoteID.
        for (const InboxEntry& entry : m_inbox.entries()) {
            if (entry.kind == InboxEntry::Kind::note) {
                pick = entry.id;
                break;
            }
        }
    }
    m_selected = pick;
    m_model.set(&PanelModel::State::windowNoteID, m_selected);
    m_list->setSelected(m_selected);
    refresh();
}

void NotesWindowView::select(const std::optional<QUuid>& id)
{
    m_selected = id;
    m_model.set(&PanelModel::State::windowNoteID, m_selected);
    m_list->setSelected(m_selected);
    refresh();
}

void NotesWindowView::modelChanged()
{
    // The model signals every field at once: only a new value of openNoteID is a request.
    if (m_model->openNoteID != m_lastOpenNoteID) {
        // Stored even when empty, so a note can be asked for again: A, none, A selects A both
        // times, whereas A followed by A is one request.
        m_lastOpenNoteID = m_model->openNoteID;
        if (m_model->openNoteID)
            select(m_model->openNoteID);
    }
}

void NotesWindowView::refresh()
{
    const bool shown = m_selected && m_inbox.entry(*m_selected).has_value();
    if (shown) {
        // Made once, for the first selection that can be shown, and reused through setNoteID();
        // with nothing to show it is hidden, not deleted. Index 0 puts it above the placeholder
        // and the stretch.
        if (!m_detail) {
            m_detail = new NoteDetailView(m_model, m_inbox, m_scheduler, *m_selected, false);
            static_cast<QVBoxLayout*>(m_noteColumn->layout())->insertWidget(0, m_detail);
        } else {
            m_detail->setNoteID(*m_selected);
        }
    }
    if (m_detail)
        m_detail->setVisible(shown);
    m_placeholder->setVisible(!shown);
}

} // namespace tamblor
