/*
 * Shows one inbox entry, looked up by its id, and turns button presses into calls on the inbox or
 * on the panel's actions. The constructor builds widgets for all modes once; refresh() then reads
 * the entry, the panel model and a few local flags (chosen tab, editing, renaming, delete
 * question, copied) and shows or hides the parts to match. Handlers mostly change a flag or the
 * inbox and let refresh() do the display, which also runs when the watcher or the model reports a
 * change. Two short timers take back the delete question and the copied state, so both must be
 * cancelled with the view.
 */
#include "notes/views/NoteDetailView.h"

#include "notes/Inbox.h"
#include "notes/views/CreateOutputBar.h"
#include "notes/views/NoteTextView.h"
#include "notes/views/NotesViewSupport.h"
#include "notes/views/RefineBox.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/Card.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RoundedFill.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "support/Scheduler.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tamblor {

// Shared by all views and read in showEvent() at a view's first appearance, so a value set after
// that has no effect on that view.
std::optional<std::string> NoteDetailView::previewOutputLabel;

namespace {

// How long the delete question stays open without an answer before the trash button comes back.
constexpr auto confirmationTime = std::chrono::milliseconds(4000);
// How long the copy button keeps its checkmark and "Copied" title.
constexpr auto copiedTime = std::chrono::milliseconds(1200);

// A tab of the strip: its title (11 pt medium) on a capsule, accent at 18 % when chosen. The title
// is outside text, drawn as typed ("&" included).
class TabPill final : public QAbstractButton {
public:
    explicit TabPill(const QString& title, QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("noteTab"));
        setText(title);
        setFont(Design::font(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
    }

    // A plain flag that does not repaint by itself; whoever changes it must call update(), as
    // rebuildTabs() does.
    bool chosen = false;

    QSize sizeHint() const override
    {
        // The extra 18 and 10 are split evenly by the centred text. A title 40 wide and 14 high
        // gives a pill of 58 by 24, with 9 free on the left and right and 5 above and below.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 18, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Design::Colors& colors = Design::colors(*this);
        QPainterPath path;
        const QRectF area(rect());
        // A radius of half the height rounds the ends into half circles: a pill 24 high gets a
        // radius of 12.
        path.addRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.fillPath(path, chosen ? Design::withOpacity(colors.accent, 0.18) : colors.card);
        painter.setPen(chosen ? colors.primary : colors.secondary);
        painter.setFont(font());
        // Without Qt::TextShowMnemonic in the flags, drawText leaves "&" as an ordinary character.
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// Passing the owner to the layout installs it there, so the owner must not have a layout yet.
// Margins start at zero; callers that need padding set it on the returned layout afterwards.
QHBoxLayout* row(QWidget* owner, int spacing)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

NoteDetailView::NoteDetailView(PanelModel& model,
    Inbox& inbox,
    Scheduler& scheduler,
    const QUuid& noteID,
    bool compact,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_scheduler(scheduler)
    , m_noteID(noteID)
    , m_compact(compact)
    , m_watcher(new InboxWatcher(inbox, scheduler, this))
{
    setObjectName(QStringLiteral("noteDetail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // This label and m_body share the column, and refresh() shows exactly one of them, depending
    // on whether the entry is found.
    m_deleted = new TextLabel(QStringLiteral("This note was deleted."), 12, QFont::Normal, Design::Role::secondary);
    m_deleted->setObjectName(QStringLiteral("deletedNote"));
    column->addWidget(m_deleted);
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    column->addWidget(m_body);
    buildHeader(m_body);
    buildTools(m_body);
    buildContent(m_body);
    buildFooter(m_body);

    // Hooked up after all four build steps, because refresh() uses the widget pointers without
    // null checks and they hold no valid value until built.
    m_model.follow(this, {PanelSlice::settings, PanelSlice::dictation, PanelSlice::navigation}, [this] { refresh(); });
    connect(m_watcher, &InboxWatcher::changed, this, &NoteDetailView::refresh);
    m_bar->setNote(m_noteID);
    refresh();
}

// An id of 0 means that no timer is pending, so just the running ones are cancelled.
NoteDetailView::~NoteDetailView()
{
    for (const std::uint64_t timer : {m_confirmTimer, m_copiedTimer}) {
        if (timer)
            m_scheduler.cancelTimer(timer);
    }
}

// Puts the widgets for reading, renaming and confirming a delete side by side in one line;
// refresh() decides which of them are visible.
void NoteDetailView::buildHeader(QWidget* body)
{
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* titleLine = new QWidget;
    auto* line = row(titleLine, 6);
    m_title = new TextLabel({}, m_compact ? 15 : 20, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_title->setWordWrap(true);
    // Word wrap alone would let a long title push the page down, so the label is capped at two
    // lines: with a line spacing of 24 it gets at most 48.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * 2);
    line->addWidget(m_title);
    m_rename = new PlainButton({}, 11, QFont::Normal, Design::Role::secondary, "pencil");
    m_rename->setObjectName(QStringLiteral("renameButton"));
    m_rename->setToolTip(QStringLiteral("Rename"));
    line->addWidget(m_rename);
    // Takes up the free width while the title label is shown, keeping the pencil next to the title
    // and the trash at the right edge. During renaming it is hidden, as the field then stretches
    // itself.
    m_titleStretch = new QWidget;
    m_titleStretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addWidget(m_titleStretch, 1);
    m_titleField = new QLineEdit;
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    line->addWidget(m_titleField, 1);
    m_titleSave = smallButton(QStringLiteral("Save"), "saveTitle");
    line->addWidget(m_titleSave);
    m_confirmDelete = smallButton(QStringLiteral("Delete"), "confirmDelete");
    tint(m_confirmDelete, Design::Role::red);
    line->addWidget(m_confirmDelete);
    m_keepNote = new PlainButton({}, 9, QFont::Bold, Design::Role::secondary, "xmark");
    m_keepNote->setObjectName(QStringLiteral("keepNote"));
    line->addWidget(m_keepNote);
    m_trash = new PlainButton({}, 12, QFont::Normal, Design::Role::secondary, "trash");
    m_trash->setObjectName(QStringLiteral("deleteNote"));
    line->addWidget(m_trash);
    column->addWidget(titleLine);
    m_meta = new TextLabel({}, 11, QFont::Normal, Design::Role::secondary);
    m_meta->setObjectName(QStringLiteral("metaLine"));
    m_meta->setWrapsAnywhere(true);
    column->addWidget(m_meta);
    body->layout()->addWidget(header);

    connect(m_rename, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click, since the entry may have been renamed or deleted since the view
        // was built.
        const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
        if (!entry)
            return;
        // The field is filled here and not in refresh(), so a refresh in the middle of typing
        // leaves the typed title alone.
        m_titleField->setText(qs(entryTitle(*entry)));
        m_editingTitle = true;
        refresh();
        // Comes after refresh(), which is what makes the field visible.
        m_titleField->setFocus();
    });
    connect(m_titleField, &QLineEdit::returnPressed, this, [this] { saveTitle(); });
    connect(m_titleSave, &QPushButton::clicked, this, [this] { saveTitle(); });
    connect(m_trash, &QAbstractButton::clicked, this, [this] { setConfirmingDelete(true); });
    connect(m_keepNote, &QAbstractButton::clicked, this, [this] { setConfirmingDelete(false); });
    connect(m_confirmDelete, &QPushButton::clicked, this, [this] {
        // Closes the question and cancels its timer before the entry goes away.
        setConfirmingDelete(false);
        // Without actions in the model the entry is kept and the note stays open; the other
        // handlers that write to the inbox make the same check.
        if (m_model.actions()) {
            m_inbox.deleteEntry(m_noteID);
            m_model.set(&PanelModel::State::openNoteID, std::nullopt);
        }
        refresh();
    });
}

void NoteDetailView::buildTools(QWidget* body)
{
    m_tools = new QWidget;
    auto* column = new QVBoxLayout(m_tools);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* addRow = new QWidget;
    auto* add = row(addRow, 8);
    m_addMore = new QPushButton(QStringLiteral("Add more"));
    m_addMore->setObjectName(QStringLiteral("addMore"));
    m_addMore->setFont(Design::font(12, QFont::DemiBold));
    add->addWidget(m_addMore);
    m_addMoreKey = new QWidget;
    auto* key = row(m_addMoreKey, 4);
    key->addWidget(new TextLabel(QStringLiteral("or hold"), 11, QFont::Normal, Design::Role::secondary));
    m_keyCap = new KeyCap({});
    m_keyCap->setObjectName(QStringLiteral("addMoreKeyCap"));
    key->addWidget(m_keyCap);
    add->addWidget(m_addMoreKey);
    // A push button reads a single "&" as a shortcut mark, so "&&" is needed to show one
    // ampersand.
    m_stopAdd = new QPushButton(QStringLiteral("Stop && add"));
    m_stopAdd->setObjectName(QStringLiteral("stopAdd"));
    m_stopAdd->setFont(Design::font(12, QFont::DemiBold));
    tint(m_stopAdd, Design::Role::red);
    add->addWidget(m_stopAdd);
    m_listening = new TextLabel(QStringLiteral("Listening\u2026 your words will be added to this note"), 11,
        QFont::Normal, Design::Role::secondary);
    m_listening->setObjectName(QStringLiteral("listening"));
    add->addWidget(m_listening);
    add->addStretch(1);
    column->addWidget(addRow);
    // The click just asks for a recording aimed at this note. The row switches to the stop button
    // once refresh() finds this note's id in recordingNoteTarget.
    connect(m_addMore, &QPushButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->notes.startNote(m_noteID);
    });
    connect(m_stopAdd, &QPushButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->notes.stopNote();
    });

    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->viewport()->setAutoFillBackground(false);
    m_tabStrip = new QWidget;
    // The row starts with the spinner group and a stretch; rebuildTabs() inserts the pills from
    // index 0, so they end up in front of both.
    m_tabRow = row(m_tabStrip, 4);
    m_working = new QWidget;
    auto* working = row(m_working, 4);
    working->setContentsMargins(8, 0, 8, 0);
    working->addWidget(new Spinner);
    m_workingCaption = new TextLabel({}, 11, QFont::Normal, Design::Role::secondary);
    m_workingCaption->setObjectName(QStringLiteral("workingCaption"));
    working->addWidget(m_workingCaption);
    m_tabRow->addWidget(m_working);
    m_tabRow->addStretch(1);
    // Done once the strip has its layout, which QScrollArea needs in place before the widget is
    // handed over.
    strip->setWidget(m_tabStrip);
    // A pill is the font height plus 10, so this leaves 2 to spare: at a font height of 14 the
    // pill is 24 and the strip 26. Both must use the same font for this to hold.
    strip->setFixedHeight(QFontMetrics(Design::font(11, QFont::Medium)).height() + 12);
    column->addWidget(strip);

    m_outdated = new RoundedFill(
        [](const QWidget& widget) { return Design::withOpacity(Design::colors(widget).orange, 0.10); });
    m_outdated->setObjectName(QStringLiteral("outdatedNotice"));
    auto* notice = row(m_outdated, 8);
    notice->setContentsMargins(8, 8, 8, 8);
    notice->addWidget(new SymbolView("arrow.triangle.2.circlepath", 11, QFont::Normal, Design::Role::orange));
    auto* said = new TextLabel(
        QStringLiteral("You added more since the outputs were made."), 11, QFont::Normal, Design::Role::secondary);
    said->setWordWrap(true);
    notice->addWidget(said, 1);
    notice->addSpacing(4);
    m_update = smallButton(QStringLiteral("Update outputs"), "updateOutputs");
    m_update->setToolTip(
        QStringLiteral("Re-makes the outputs from the whole note. Refined versions stay as they are."));
    notice->addWidget(m_update);
    column->addWidget(m_outdated);
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->notes.updateOutputs(m_noteID);
    });
    body->layout()->addWidget(m_tools);
}

// Builds the editor and the reader as siblings; m_editing decides in refresh() which one is
// visible.
void NoteDetailView::buildContent(QWidget* body)
{
    m_editor = new QWidget;
    auto* editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(8);
    auto* editorBox = new RoundedFill([](const QWidget& widget) { return widget.palette().color(QPalette::Base); });
    auto* editorPad = new QVBoxLayout(editorBox);
    editorPad->setContentsMargins(6, 6, 6, 6);
    m_draft = new QPlainTextEdit;
    m_draft->setObjectName(QStringLiteral("noteEditor"));
    m_draft->setFont(Design::font(13));
    m_draft->setFrameShape(QFrame::NoFrame);
    m_draft->setMinimumHeight(m_compact ? 160 : 320);
    editorPad->addWidget(m_draft);
    editor->addWidget(editorBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_editCancel = smallButton(QStringLiteral("Cancel"), "cancelEdit");
    m_editSave = smallButton(QStringLiteral("Save"), "saveEdit");
    buttons->addWidget(m_editCancel);
    buttons->addWidget(m_editSave);
    editor->addLayout(buttons);
    body->layout()->addWidget(m_editor);
    // Just drops the flag. The old draft stays in the hidden editor until startEditing()
    // overwrites it.
    connect(m_editCancel, &QPushButton::clicked, this, [this] {
        m_editing = false;
        refresh();
    });
    connect(m_editSave, &QPushButton::clicked, this, [this] { saveEdit(); });

    m_reader = new QWidget;
    auto* reader = new QVBoxLayout(m_reader);
    reader->setContentsMargins(0, 0, 0, 0);
    reader->setSpacing(8);
    m_textCard = new Card(12);
    m_text = new NoteTextView(m_compact ? 13 : 14);
    // Text copied from within the view takes the same action as the copy button, but without the
    // "Copied" state that copyShown() sets.
    connect(m_text, &NoteTextView::copyRequested, this, [this](const QString& text) {
        if (PanelActions* actions = m_model.actions())
            actions->lastDictation.copy(str(text));
    });
    m_text->setObjectName(QStringLiteral("noteText"));
    m_textCard->addWidget(m_text);
    reader->addWidget(m_textCard);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_copy = new PillButton(QStringLiteral("Copy"), "doc.on.doc", [this] { copyShown(); });
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_edit = new PillButton(QStringLiteral("Edit"), "pencil", [this] {
        const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
        if (!entry)
            return;
        // Editing starts on whatever the reader shows: the chosen output, or the note's own text
        // when there is none. The id passed along tells saveEdit() where the draft belongs.
        const std::optional<NoteOutput> output = shownOutput(*entry);
        startEditing(output ? output->text : entry->text, output ? std::optional<QUuid>(output->id) : std::nullopt);
    });
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_deleteOutput = new PillButton({}, "trash", [this] {
        const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
        if (!entry)
            return;
        if (const std::optional<NoteOutput> output = shownOutput(*entry); output && m_model.actions())
            m_inbox.deleteOutput(m_noteID, output->id);
        // The chosen id no longer has an output behind it, so the view goes back to the note's own
        // text.
        m_selectedTab.reset();
        refresh();
    });
    m_deleteOutput->setObjectName(QStringLiteral("deleteOutput"));
    pills->addWidget(m_copy);
    pills->addWidget(m_edit);
    pills->addWidget(m_deleteOutput);
    pills->addStretch(1);
    reader->addLayout(pills);
    m_refineBox = new RefineBox(m_model, m_inbox);
    reader->addWidget(m_refineBox);
    m_outputCaption = new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary);
    m_outputCaption->setObjectName(QStringLiteral("outputCaption"));
    m_outputCaption->setWordWrap(true);
    reader->addWidget(m_outputCaption);
    body->layout()->addWidget(m_reader);
}

void NoteDetailView::buildFooter(QWidget* body)
{
    // Sets the two values without refreshing. refresh() calls m_bar->refresh() before it reads
    // either of them, so a tab chosen there shows up in the same pass.
    m_bar = new CreateOutputBar(m_model, m_inbox, [this](const QUuid& id) {
        m_selectedTab = id;
        m_editing = false;
    });
    body->layout()->addWidget(m_bar);

    m_caughtRow = new QWidget;
    auto* caught = row(m_caughtRow, 8);
    m_makeNote = new QPushButton(QStringLiteral("Make it a note"));
    m_makeNote->setObjectName(QStringLiteral("makeNote"));
    m_makeNote->setToolTip(QStringLiteral("Keeps it, gives it a title and creates the first output"));
    caught->addWidget(m_makeNote);
    // Nothing is refreshed here; the title and symbol follow entry.pinned at the next refresh(),
    // to which the watcher's changed signal is connected.
    m_pin = new PillButton(QStringLiteral("Keep"), "pin", [this] {
        if (m_model.actions())
            m_inbox.togglePin(m_noteID);
    });
    m_pin->setObjectName(QStringLiteral("pinButton"));
    caught->addWidget(m_pin);
    caught->addStretch(1);
    body->layout()->addWidget(m_caughtRow);
    connect(m_makeNote, &QPushButton::clicked, this, [this] {
        if (m_model.actions())
            m_inbox.makeNote(m_noteID);
    });

    m_error = new QWidget;
    auto* error = row(m_error, 4);
    error->addWidget(
        new SymbolView("exclamationmark.triangle.fill", 11, QFont::Normal, Design::Role::orange), 0, Qt::AlignTop);
    m_errorText = new TextLabel({}, 11, QFont::Normal, Design::Role::orange);
    m_errorText->setObjectName(QStringLiteral("errorLine"));
    m_errorText->setWordWrap(true);
    error->addWidget(m_errorText, 1);
    body->layout()->addWidget(m_error);
}

void NoteDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again. The preview tab is chosen at the
    // first one only, so a later one does not undo the user's choice of tab.
    if (m_appeared)
        return;
    m_appeared = true;
    if (previewOutputLabel) {
        m_selectedTab.reset();
        // The first output with the wanted label wins; with no match the note's own text is shown.
        if (const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID)) {
            for (const NoteOutput& output : entry->outputs) {
                if (output.label == *previewOutputLabel) {
                    m_selectedTab = output.id;
                    break;
                }
            }
        }
    }
    startEditingIfAsked();
    refresh();
}

void NoteDetailView::setNoteID(const QUuid& noteID)
{
    // Setting the same note again must not throw away a running edit or rename.
    if (noteID == m_noteID)
        return;
    m_noteID = noteID;
    m_selectedTab.reset();
    m_editing = false;
    m_editingTitle = false;
    // Refreshes on its own, so the id and the flags above have to be set first; otherwise the new
    // note would be drawn with the old one's edit state. It also cancels a delete question still
    // counting down for the old note.
    setConfirmingDelete(false);
    m_bar->setNote(noteID);
    startEditingIfAsked();
    refresh();
}

void NoteDetailView::startEditingIfAsked()
{
    // An empty request compares unequal to any id, so this also covers the case that nothing was
    // asked.
    if (m_model->editRequest != m_noteID)
        return;
    // If the entry is not there yet, the request is left standing and a later refresh() tries
    // again.
    const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
    if (!entry)
        return;
    // Must come before startEditing(), which calls refresh(), which comes back here: with the
    // request still set, the calls would go round without end.
    m_model.set(&PanelModel::State::editRequest, std::nullopt);
    m_selectedTab.reset();
    startEditing(entry->text, std::nullopt);
}

void NoteDetailView::startEditing(const std::string& text, const std::optional<QUuid>& outputID)
{
    // Also clears the undo history, so undo cannot bring back the text of an earlier edit.
    m_draft->setPlainText(qs(text));
    m_editOutputID = outputID;
    m_editing = true;
    refresh();
}

void NoteDetailView::saveEdit()
{
    if (PanelActions* actions = m_model.actions(); actions) {
        // The draft goes back to the text the edit started on. When that output is gone (deleted in
        // the other window) nothing is written: the draft must not replace the note's own text.
        if (m_editOutputID) {
            const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
            const bool present = entry
                && std::any_of(entry->outputs.begin(), entry->outputs.end(),
                    [this](const NoteOutput& output) { return output.id == *m_editOutputID; });
            // Leaves m_editing on, so the draft stays on screen and the user can still take the
            // text from it or cancel.
            if (!present)
                return;
        }
        m_inbox.updateText(m_noteID, m_editOutputID, str(m_draft->toPlainText()));
    }
    m_editing = false;
    refresh();
}

// Reached from the Save button and from Return. The field's text is passed on as typed, untrimmed
// and possibly empty.
void NoteDetailView::saveTitle()
{
    if (m_model.actions())
        m_inbox.rename(m_noteID, str(m_titleField->text()));
    m_editingTitle = false;
    refresh();
}

// Opens or closes the delete question and redraws. A running timer is cancelled first, so each
// opening gets its full time: opened at 0 s, kept at 1 s and opened again at 2 s, it closes at 6 s
// and not at 4 s.
void NoteDetailView::setConfirmingDelete(bool confirming)
{
    m_confirmingDelete = confirming;
    if (m_confirmTimer) {
        m_scheduler.cancelTimer(m_confirmTimer);
        m_confirmTimer = 0;
    }
    if (confirming) {
        // The scheduler holds the callback apart from the widget, so the guarded pointer lets it
        // notice that the view is gone.
        QPointer<NoteDetailView> self(this);
        m_confirmTimer = m_scheduler.schedule(confirmationTime, [self] {
            if (!self)
                return;
            // Zeroed once the timer has fired, so that neither the destructor nor the next call
            // cancels an id that is used up.
            self->m_confirmTimer = 0;
            self->m_confirmingDelete = false;
            self->refresh();
        });
    }
    refresh();
}

// Copies m_shownText, the text the last refresh() put in the reader, so what is copied is what was
// on screen. A second click restarts the countdown: with clicks at 0 and 800 ms the button changes
// back at 2000 ms.
void NoteDetailView::copyShown()
{
    if (PanelActions* actions = m_model.actions())
        actions->lastDictation.copy(m_shownText);
    m_copied = true;
    if (m_copiedTimer)
        m_scheduler.cancelTimer(m_copiedTimer);
    QPointer<NoteDetailView> self(this);
    m_copiedTimer = m_scheduler.schedule(copiedTime, [self] {
        if (!self)
            return;
        self->m_copiedTimer = 0;
        self->m_copied = false;
        self->refresh();
    });
    refresh();
}

void NoteDetailView::chooseTab(const std::optional<QUuid>& tab)
{
    m_selectedTab = tab;
    // Choosing a tab ends a running edit without saving it; the draft belongs to the text the edit
    // started on.
    m_editing = false;
    refresh();
}

// Returns nothing both when no tab is chosen and when the chosen output is no longer in the entry;
// callers then fall back to the note's own text. The result is a copy and does not depend on the
// entry's lifetime.
std::optional<NoteOutput> NoteDetailView::shownOutput(const InboxEntry& entry) const
{
    if (!m_selectedTab)
        return std::nullopt;
    for (const NoteOutput& output : entry.outputs) {
        if (output.id == *m_selectedTab)
            return output;
    }
    return std::nullopt;
}

std::vector<QAbstractButton*> NoteDetailView::tabButtons() const
{
    // The list is a copy but the buttons are not: they are deleted as soon as rebuildTabs() sees a
    // different set of tabs.
    return m_tabButtons;
}

void NoteDetailView::rebuildTabs(const InboxEntry& entry)
{
    // The null id stands for the note's own text. With one output "Summary" the list is (null,
    // "Original"), (its id, "Summary").
    std::vector<std::pair<QUuid, std::string>> tabs{{QUuid(), "Original"}};
    for (const NoteOutput& output : entry.outputs)
        tabs.emplace_back(output.id, output.label);
    // Pills are remade only when an id, a label or the order differs. A click reaches this point
    // through chooseTab() while the pill is still emitting its signal, so an equal list must leave
    // the pills in place.
    if (tabs != m_tabs || m_tabButtons.empty()) {
        m_tabs = tabs;
        // Deleting a widget also takes it out of its layout, so m_tabRow needs no cleaning up.
        for (QAbstractButton* button : m_tabButtons)
            delete button;
        m_tabButtons.clear();
        int index = 0;
        for (const auto& [id, label] : m_tabs) {
            auto* pill = new TabPill(qs(label));
            // Captured by value below, because m_tabs is replaced at the next rebuild while the
            // connection needs its own id.
            const std::optional<QUuid> tab = id.isNull() ? std::nullopt : std::optional<QUuid>(id);
            connect(pill, &QAbstractButton::clicked, this, [this, tab] { chooseTab(tab); });
            m_tabRow->insertWidget(index++, pill);
            m_tabButtons.push_back(pill);
        }
    }
    const bool outputShown = shownOutput(entry).has_value();
    for (std::size_t i = 0; i < m_tabButtons.size(); ++i) {
        // TabPill has no Q_OBJECT, so qobject_cast cannot be used. The cast holds because
        // m_tabButtons is filled just above, with TabPill objects alone.
        auto* pill = static_cast<TabPill*>(m_tabButtons[i]);
        // "Original" has no id to compare and is chosen when no tab is. For the rest outputShown
        // is tested first, which guarantees that m_selectedTab holds a value before it is read.
        const bool chosen = i == 0 ? !m_selectedTab : (outputShown && m_tabs[i].first == *m_selectedTab);
        if (pill->chosen != chosen) {
            pill->chosen = chosen;
            pill->update();
        }
    }
}

// Brings all widgets in line with the entry, the model and the flags; it can be called at any time
// after construction and repeated freely. It leaves the title field's text alone, and the draft
// too unless an edit request is waiting.
void NoteDetailView::refresh()
{
    startEditingIfAsked();
    const std::optional<InboxEntry> found = m_inbox.entry(m_noteID);
    m_deleted->setVisible(!found);
    m_body->setVisible(found.has_value());
    // The body is hidden now, so its widgets can keep their old contents.
    if (!found)
        return;
    // Refers to the local copy, so it stays valid even if the inbox changes during the calls
    // below.
    const InboxEntry& entry = *found;
    // First, so that an output that just arrived is the tab shown below.
    m_bar->refresh();
    const bool note = entry.kind == InboxEntry::Kind::note;
    // The iterator is read again for the caption further down, so nothing in between may change
    // the map of running jobs.
    const auto job = m_inbox.working().find(m_noteID);
    const bool working = job != m_inbox.working().end();

    // Header.
    m_title->setText(qs(note ? entryTitle(entry) : std::string("Caught dictation")));
    // A caught dictation has no rename, so the flag has no effect on one.
    const bool titleEditing = m_editingTitle && note;
    m_title->setVisible(!titleEditing);
    m_rename->setVisible(note && !titleEditing);
    m_titleField->setVisible(titleEditing);
    m_titleSave->setVisible(titleEditing);
    m_titleStretch->setVisible(!titleEditing);
    // While renaming, all three delete controls are hidden. Otherwise either the trash or the pair
    // of confirm and keep is visible.
    m_confirmDelete->setVisible(!titleEditing && m_confirmingDelete);
    m_keepNote->setVisible(!titleEditing && m_confirmingDelete);
    m_trash->setVisible(!titleEditing && !m_confirmingDelete);
    m_trash->setToolTip(note ? QStringLiteral("Delete note") : QStringLiteral("Delete"));
    const NoteDates dates(m_inbox.calendar(), m_inbox.dateLocale());
    // Gives date and time, then the app, and a language suffix just for "de": an entry from
    // "Editor" in German ends in "· Editor · Deutsch".
    m_meta->setText(
        qs(dates.dateAndTime(entry.date) + " · " + entry.app + (entry.language == "de" ? " · Deutsch" : "")));

    // Note tools.
    m_tools->setVisible(note);
    // Recording into this note swaps the button for "Stop & add". If a recording is running for
    // something else, "Add more" stays visible but is disabled.
    const bool addingHere = m_model->recordingNoteTarget == m_noteID;
    m_addMore->setVisible(!addingHere);
    m_addMore->setEnabled(!m_model->isRecordingNote);
    // The icon is made in the colours of the moment, so it is set anew at each refresh;
    // changeEvent() relies on that.
    m_addMore->setIcon(symbolIcon("mic.badge.plus", Design::Role::primary, *this));
    m_addMore->setToolTip(
        qs("Keep talking: what you say is added to this note. Or hold " + noteKeyName(m_model) + " while it's open."));
    m_addMoreKey->setVisible(!addingHere && m_model->noteHotkeyName.has_value());
    m_keyCap->setLabel(m_model->noteHotkeyName ? qs(*m_model->noteHotkeyName) : QString());
    m_stopAdd->setVisible(addingHere);
    m_stopAdd->setIcon(symbolIcon("stop.circle.fill", Design::Role::red, *this));
    m_listening->setVisible(addingHere);
    rebuildTabs(entry);
    m_working->setVisible(working);
    m_workingCaption->setText(working ? qs(job->second + "\u2026") : QString());
    // Hidden while a job runs on this note, even if the outputs are still marked as outdated.
    m_outdated->setVisible(entry.outputsOutdated && !working);

    // Content.
    const std::optional<NoteOutput> output = shownOutput(entry);
    m_editor->setVisible(m_editing);
    m_reader->setVisible(!m_editing);
    const std::string& shown = output ? output->text : entry.text;
    // Sets the text just when it differs, so an unrelated refresh does not reset the reader. The
    // second test catches a view that is empty although there is text, or the reverse, when the
    // remembered string alone shows no change.
    if (shown != m_shownText || m_text->text().isEmpty() != shown.empty()) {
        m_shownText = shown;
        m_text->setText(qs(shown));
    }
    m_copy->setTitle(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copy->setSymbol(m_copied ? "checkmark" : "doc.on.doc");
    m_deleteOutput->setVisible(output.has_value());
    m_refineBox->setVisible(output.has_value());
    m_outputCaption->setVisible(output.has_value());
    if (output) {
        m_deleteOutput->setTitle(qs("Delete " + output->label));
        m_refineBox->setOutput(m_noteID, *output);
        // An output with an instruction came from refining: "shorter" with model "m1" reads
        // Refined: “shorter” · m1. Without one the line is "Made with m1".
        m_outputCaption->setText(output->instruction
                ? qs("Refined: \u201C" + *output->instruction + "\u201D · " + output->model)
                : qs("Made with " + output->model));
    }

    // Footer.
    m_bar->setVisible(note);
    // The other half of the footer: notes get the output bar, caught dictations get "Make it a
    // note" and the pin.
    m_caughtRow->setVisible(!note);
    m_makeNote->setIcon(symbolIcon("note.text.badge.plus", Design::Role::primary, *this));
    m_pin->setTitle(entry.pinned ? QStringLiteral("Unpin") : QStringLiteral("Keep"));
    m_pin->setSymbol(entry.pinned ? "pin.slash" : "pin");
    // Errors are kept per note id, so the line stays for as long as the inbox holds an error for
    // this note.
    const auto error = m_inbox.errors().find(m_noteID);
    m_error->setVisible(error != m_inbox.errors().end());
    m_errorText->setText(error != m_inbox.errors().end() ? qs(error->second) : QString());
}

void NoteDetailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbols on push buttons are drawn in the appearance's colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace tamblor
