/*
 * Shows the first note of the inbox as a card that is one large button, with the number of notes
 * and a preview. The widgets are built once in the constructor; refresh() then fills them from the
 * inbox and the panel model, and runs again when the watcher reports a change or a followed slice
 * of the model does. A click changes only the model's state, selecting the notes tab and the note
 * to open. The button draws nothing itself, as the card inside it does the painting.
 */
#include "notes/views/LatestNoteCard.h"

#include "notes/Inbox.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/kit/Card.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tamblor {

LatestNoteCard::LatestNoteCard(PanelModel& model, Inbox& inbox, Scheduler& scheduler, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_scheduler(scheduler)
    , m_watcher(new InboxWatcher(inbox, scheduler, this))
{
    setObjectName(QStringLiteral("latestNoteCard"));
    setCursor(Qt::PointingHandCursor);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new Card(12);
    // Covers the card's children too, so a click anywhere on it reaches this button instead of
    // stopping at a label.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(m_card);
    m_card->contentLayout()->setSpacing(6);

    auto* headerRow = new QWidget;
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    auto* heading = sectionHeading(QStringLiteral("LATEST NOTE"));
    header->addWidget(heading);
    header->addStretch(1);
    m_count = new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary);
    m_count->setObjectName(QStringLiteral("noteCount"));
    header->addWidget(m_count);
    header->addWidget(new SymbolView("chevron.right", 10, QFont::DemiBold, Design::Role::tertiary));
    m_card->addWidget(headerRow);

    m_note = new QWidget;
    auto* note = new QVBoxLayout(m_note);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new SymbolView("note.text", 11, QFont::Normal, Design::Role::yellow));
    m_title = new TextLabel({}, 13, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("latestTitle"));
    m_title->setWrapsAnywhere(true);
    titleRow->addWidget(m_title, 1);
    m_spinner = new Spinner;
    titleRow->addWidget(m_spinner);
    m_time = new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary);
    m_time->setObjectName(QStringLiteral("latestTime"));
    titleRow->addWidget(m_time);
    note->addLayout(titleRow);
    m_preview = new TextLabel({}, 12, QFont::Normal, Design::Role::secondary);
    m_preview->setObjectName(QStringLiteral("latestPreview"));
    m_preview->setWordWrap(true);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Word wrap alone would let the label grow with the text; this holds it to two lines.
    m_preview->setMaximumHeight(m_preview->fontMetrics().lineSpacing() * 2);
    // A wrapped label held to two lines asks to be as wide as its whole text needs in two lines:
    // it takes the card's width instead, and the rest is cut.
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note->addWidget(m_preview);
    m_card->addWidget(m_note);

    m_empty = new TextLabel({}, 12, QFont::Normal, Design::Role::tertiary);
    m_empty->setObjectName(QStringLiteral("latestEmpty"));
    m_empty->setWordWrap(true);
    m_card->addWidget(m_empty);

    connect(this, &QAbstractButton::clicked, this, &LatestNoteCard::openLatest);
    m_model.follow(this, {PanelSlice::settings, PanelSlice::navigation}, [this] { refresh(); });
    connect(m_watcher, &InboxWatcher::changed, this, &LatestNoteCard::refresh);
    // Fills the labels for the first time; until then they are empty.
    refresh();
}

// Takes the first entry of kind note and compares no dates, so it relies on the inbox listing the
// newest first. Entries of other kinds are passed over; without a note the result is empty.
std::optional<InboxEntry> LatestNoteCard::latest(const std::vector<InboxEntry>& entries)
{
    const auto found = std::find_if(
        entries.begin(), entries.end(), [](const InboxEntry& entry) { return entry.kind == InboxEntry::Kind::note; });
    return found == entries.end() ? std::nullopt : std::optional<InboxEntry>(*found);
}

// Only exactly one is singular: 0 gives "0 notes" and 2 gives "2 notes".
std::string LatestNoteCard::countText(std::size_t notes)
{
    return notes == 1 ? std::string("1 note") : std::to_string(notes) + " notes";
}

void LatestNoteCard::refresh()
{
    const std::vector<InboxEntry>& entries = m_inbox.entries();
    const auto notes = std::size_t(std::count_if(
        entries.begin(), entries.end(), [](const InboxEntry& entry) { return entry.kind == InboxEntry::Kind::note; }));
    m_count->setText(qs(countText(notes)));
    const std::optional<InboxEntry> note = latest(entries);
    // Exactly one of the two is visible: the note's block or the hint on how to make a first note.
    m_note->setVisible(note.has_value());
    m_empty->setVisible(!note);
    if (note) {
        // While the inbox works on the note the spinner takes the place of the time.
        const bool working = m_inbox.working().count(note->id) > 0;
        m_title->setText(qs(entryTitle(*note)));
        m_spinner->setVisible(working);
        m_time->setVisible(!working);
        m_time->setText(qs(NoteDates(m_inbox.calendar(), m_inbox.dateLocale()).shortTime(note->date)));
        // Two lines are all it shows: a long note is cut before it reaches the label.
        const QString preview = qs(note->outputs.empty() ? note->text : note->outputs.front().text);
        m_preview->setText(preview.left(400));
    }
    // Set even while the hint is hidden, so it names the current key once it appears. Without a
    // key name the sentence reads "Hold the note key and talk".
    const std::string key = m_model->noteHotkeyName ? *m_model->noteHotkeyName : std::string("the note key");
    m_empty->setText(qs("No notes yet. Hold " + key + " and talk, or say \u201Cnote to self, \u2026\u201D."));
    // Switching between note and hint changes the height the card needs, so the surrounding layout
    // has to ask again.
    updateGeometry();
}

// Looks the note up at the time of the click instead of keeping its ID from refresh(). Without any
// note the tab still opens, and a note opened earlier is cleared. Tab and note are set in one
// modify() call.
void LatestNoteCard::openLatest()
{
    const std::optional<InboxEntry> note = latest(m_inbox.entries());
    m_model.modify([&note](PanelModel::State& state) {
        state.tab = PanelModel::Tab::notes;
        state.openNoteID = note ? std::optional<QUuid>(note->id) : std::nullopt;
    });
}

QSize LatestNoteCard::sizeHint() const
{
    return layout()->sizeHint();
}

// Wrapped labels make the height depend on the width. If nothing in the layout does so, the
// preferred height holds for every width.
int LatestNoteCard::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
}

// QAbstractButton leaves this pure virtual, so it has to be defined even though there is nothing
// to draw.
void LatestNoteCard::paintEvent(QPaintEvent*)
{
}

} // namespace tamblor
