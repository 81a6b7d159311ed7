/*
 * Shows the inbox as a searchable, filtered list of rows under day headings. Whatever changes, be
 * it the search text, the filter, the selection, the model or the inbox, ends in refresh, which
 * reads the entries afresh, narrows them with filtered, groups them with days and compares the
 * outcome with the last plan. An equal plan only updates the rows in place; a different one
 * rebuilds the sections. Rows are kept by entry id in m_rows, and the entry pointers passed
 * between these steps point into the inbox's own vector, so they are used only within one refresh.
 */
#include "notes/views/NotesList.h"

#include "notes/Inbox.h"
#include "notes/views/NoteRow.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RoundedFill.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "support/Scheduler.h"
#include "support/TextSearch.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tamblor {

namespace {

bool passes(const InboxEntry& entry, PanelModel::NotesFilter filter)
{
    switch (filter) {
    case PanelModel::NotesFilter::all:
        return true;
    case PanelModel::NotesFilter::mine:
        return entry.kind == InboxEntry::Kind::note;
    case PanelModel::NotesFilter::caught:
        return entry.kind == InboxEntry::Kind::caught;
    }
    return true;
}

} // namespace

NotesList::NotesList(PanelModel& model,
    Inbox& inbox,
    Scheduler& scheduler,
    bool compact,
    std::function<void(const QUuid&)> open,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_scheduler(scheduler)
    , m_compact(compact)
    , m_open(std::move(open))
    , m_watcher(new InboxWatcher(inbox, scheduler, this))
{
    setObjectName(QStringLiteral("notesList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* searchBox = new RoundedFill; // the search field's rounded background
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 7, 10, 7);
    searchRow->setSpacing(6);
    searchRow->addWidget(new SymbolView("magnifyingglass", 12, QFont::Normal, Design::Role::secondary));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("notesSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    m_search->setFrame(false);
    m_search->setFont(Design::font(13));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchRow->addWidget(m_search, 1);
    m_clear = new PlainButton({}, 12, QFont::Normal, Design::Role::tertiary, "xmark.circle.fill");
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    searchRow->addWidget(m_clear);
    column->addWidget(searchBox);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Clearing the field fires textChanged, which does the refresh.
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_search->clear(); });

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const PanelModel::NotesFilter filter : PanelModel::allNotesFilters) {
        auto* segment = new QPushButton;
        static const char* const names[] = {"filterAll", "filterMine", "filterCaught"};
        // The filter's value indexes both these names and m_segments, so allNotesFilters has to
        // list the filters in the order of their values, starting at 0.
        segment->setObjectName(QString::fromLatin1(names[int(filter)]));
        segment->setCheckable(true);
        segment->setFont(Design::font(12));
        segments->addWidget(segment, 1);
        connect(segment, &QPushButton::clicked, this, [this, filter] {
            m_model.set(&PanelModel::State::notesFilter, filter);
            // Qt toggles a checkable button on each click, so clicking the current filter has just
            // switched it off; refresh checks it again.
            refresh();
        });
        m_segments.push_back(segment);
    }
    column->addLayout(segments);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 40, 0, 0);
    empty->setSpacing(8);
    empty->addWidget(new SymbolView("note.text", 28, QFont::Normal, Design::Role::tertiary), 0, Qt::AlignHCenter);
    m_emptyTitle = new TextLabel({}, 13, QFont::Medium);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    empty->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyHint = new TextLabel({}, 11, QFont::Normal, Design::Role::secondary);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(m_emptyHint);
    column->addWidget(m_empty);

    m_sections = new QWidget;
    m_sections->setObjectName(QStringLiteral("daySections"));
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(6);
    column->addWidget(m_sections);

    // refresh uses what is built above, so the subscriptions and the first call come last.
    m_model.follow(this, {PanelSlice::settings, PanelSlice::navigation}, [this] { refresh(); });
    connect(m_watcher, &InboxWatcher::changed, this, &NotesList::refresh);
    refresh();
}

NotesList::~NotesList() = default;

const std::string& NotesList::SearchTexts::of(const InboxEntry& entry)
{
    // The raw text is built each time to notice a changed entry, and the folding is done again
    // only when it differs. A new item has an empty raw, which never equals a search text, since
    // that holds at least two spaces.
    std::string raw = searchText(entry);
    Item& item = m_items[entry.id];
    if (item.raw != raw || item.folded.empty()) {
        item.folded = TextSearch::folded(raw);
        item.raw = std::move(raw);
    }
    return item.folded;
}

std::string NotesList::searchText(const InboxEntry& entry)
{
    std::string text = entryTitle(entry);
    // The spaces keep words of neighbouring fields apart: a title ending in "note" and a text
    // starting with "book" do not match "notebook".
    text += ' ';
    text += entry.text;
    text += ' ';
    text += entry.app;
    for (const NoteOutput& output : entry.outputs) {
        text += ' ';
        text += output.text;
    }
    return text;
}

std::vector<const InboxEntry*> NotesList::filtered(const std::vector<InboxEntry>& entries,
    PanelModel::NotesFilter filter,
    std::string_view search,
    SearchTexts* texts)
{
    // The search is split once for all entries. With no words in it, only the filter decides.
    const TextSearch words(search);
    std::vector<const InboxEntry*> result;
    for (const InboxEntry& entry : entries) {
        if (!passes(entry, filter))
            continue;
        // The kind is tested first, so text is folded only for entries that pass it. texts is
        // optional: without it each search text is folded anew.
        if (words.hasWords() && !words.matchesFolded(texts ? texts->of(entry) : TextSearch::folded(searchText(entry))))
            continue;
        result.push_back(&entry);
    }
    return result;
}

std::vector<NotesList::Day>
NotesList::days(const std::vector<const InboxEntry*>& entries, const NoteDates& dates, WallTime now)
{
    // Sorted by descending key, so the day with the highest key comes first.
    std::map<long long, std::vector<const InboxEntry*>, std::greater<>> byDay;
    for (const InboxEntry* entry : entries)
        byDay[dates.dayKey(entry->date)].push_back(entry);
    std::vector<Day> result;
    for (auto& [key, dayEntries] : byDay) {
        // Newest first within a day; entries with the same date keep the order they came in.
        std::stable_sort(dayEntries.begin(), dayEntries.end(),
            [](const InboxEntry* a, const InboxEntry* b) { return a->date > b->date; });
        // Braces evaluate from left to right, so front is read for the title before the vector is
        // moved away. A day exists only once an entry was added to it, so front is there.
        result.push_back({dates.dayTitle(dayEntries.front()->date, now), std::move(dayEntries)});
    }
    return result;
}

// The count shows only on the caught filter and only above zero: three caught entries give "Caught
// 3".
std::string NotesList::filterLabel(PanelModel::NotesFilter filter, std::size_t caughtCount)
{
    if (filter == PanelModel::NotesFilter::caught && caughtCount > 0)
        return "Caught " + std::to_string(caughtCount);
    return std::string(PanelModel::rawValue(filter));
}

QString NotesList::search() const
{
    return m_search->text();
}

void NotesList::setSearch(const QString& text)
{
    // setText leads to refresh through textChanged; an equal text is left alone, which also keeps
    // the cursor where it is.
    if (m_search->text() != text)
        m_search->setText(text);
}

void NotesList::setSelected(const std::optional<QUuid>& selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // As a rule the plan stays the same here, so the rows get their new selected flag in place and
    // the unaffected ones return early from setEntry.
    refresh();
}

std::vector<NoteRow*> NotesList::rows() const
{
    // Walks the layout and not m_rows, so the rows come in the order shown and those kept but
    // hidden are left out. Headings fail the cast, and spacers have no widget.
    std::vector<NoteRow*> rows;
    for (int i = 0; i < m_sectionsLayout->count(); ++i) {
        if (auto* row = qobject_cast<NoteRow*>(m_sectionsLayout->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

void NotesList::refresh()
{
    const std::vector<InboxEntry>& entries = m_inbox.entries();
    const std::string searchText = str(m_search->text());
    m_clear->setVisible(!searchText.empty());

    // Counts over the whole inbox, so the number does not depend on the search or the chosen
    // filter.
    const std::size_t caught = std::size_t(std::count_if(entries.begin(), entries.end(),
        [](const InboxEntry& entry) { return entry.kind == InboxEntry::Kind::caught; }));
    for (const PanelModel::NotesFilter filter : PanelModel::allNotesFilters) {
        QPushButton* segment = m_segments[std::size_t(filter)];
        segment->setText(qs(filterLabel(filter, caught)));
        segment->setChecked(m_model->notesFilter == filter);
    }

    const std::vector<const InboxEntry*> shown = filtered(entries, m_model->notesFilter, searchText, &m_searchTexts);
    m_empty->setVisible(shown.empty());
    m_emptyTitle->setText(searchText.empty() ? QStringLiteral("No notes yet") : QStringLiteral("Nothing found"));
    m_emptyHint->setVisible(searchText.empty());
    m_emptyHint->setText(
        qs("Hold " + noteKeyName(m_model) + " and talk, or say \u201Cnote to self, \u2026\u201D while dictating."));

    // The formatter is built again only when time zone or locale changes; the joined key stands
    // for both.
    const std::string datesKey = m_inbox.calendar().timeZone() + "|" + m_inbox.dateLocale();
    if (!m_dates || datesKey != m_datesKey) {
        m_dates = std::make_unique<NoteDates>(m_inbox.calendar(), m_inbox.dateLocale());
        m_datesKey = datesKey;
    }
    const NoteDates& dates = *m_dates;
    const std::vector<Day> groups = days(shown, dates, m_scheduler.wallNow());

    auto workingFor = [this](const QUuid& id) -> std::optional<std::string> {
        if (auto job = m_inbox.working().find(id); job != m_inbox.working().end())
            return job->second;
        return std::nullopt;
    };

    // The same days with the same entries in the same order: only the rows' contents can differ.
    std::vector<std::pair<std::string, std::vector<QUuid>>> plan;
    // The title is part of the plan, so a heading that changes as the date moves on leads to a
    // rebuild even with the same entries.
    for (const Day& day : groups) {
        std::vector<QUuid> ids;
        for (const InboxEntry* entry : day.entries)
            ids.push_back(entry->id);
        plan.emplace_back(day.title, std::move(ids));
    }
    if (plan == m_plan) {
        // An equal plan means the last rebuild made a row for each of these ids, and rows are
        // removed only in a rebuild, so at finds them all.
        for (const Day& day : groups) {
            for (const InboxEntry* entry : day.entries)
                m_rows.at(entry->id)->setEntry(
                    *entry, m_selected == entry->id, m_compact, workingFor(entry->id), dates);
        }
        return;
    }
    m_plan = std::move(plan);

    // Rows are kept while their entry is in the inbox, so clearing a search brings them back at
    // once; a row taken off the list loses its hover and delete confirmation, as a new one would.
    // The sections are hidden while they are rebuilt, so Qt lays them out once.
    const bool visible = m_sections->isVisible();
    if (visible)
        m_sections->hide();
    // Deleting a layout item does not delete its widget. Headings are therefore deleted here,
    // while the rows live on in m_rows.
    while (QLayoutItem* item = m_sectionsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && !qobject_cast<NoteRow*>(widget))
            delete widget;
        delete item;
    }
    // Built from all entries and not from those shown, so a row that is merely filtered out
    // survives.
    std::set<QUuid> present;
    for (const InboxEntry& entry : entries)
        present.insert(entry.id);
    for (auto row = m_rows.begin(); row != m_rows.end();) {
        if (!present.count(row->first)) {
            delete row->second;
            row = m_rows.erase(row);
        } else {
            // Each kept row is hidden, including those about to be placed again; the loop below
            // shows the ones in the new plan.
            row->second->hide();
            row->second->takenOff();
            ++row;
        }
    }

    bool first = true;
    for (const Day& day : groups) {
        if (!first)
            m_sectionsLayout->addSpacing(4);
        first = false;
        auto* title = sectionHeading(qs(dates.upper(day.title)));
        title->setObjectName(QStringLiteral("dayTitle"));
        title->setContentsMargins(4, 0, 0, 0);
        m_sectionsLayout->addWidget(title);
        for (const InboxEntry* entry : day.entries) {
            // A reference into the map: a missing id gives a null pointer, and assigning the new
            // row stores it in place.
            NoteRow*& row = m_rows[entry->id];
            if (!row) {
                // The callback outlives this refresh and the entry pointer may not, so it captures
                // a copy of the id.
                const QUuid id = entry->id;
                row = new NoteRow(m_model, m_inbox, m_scheduler, [this, id] {
                    if (m_open)
                        m_open(id);
                });
            }
            // Filled before it is shown, so a returning row does not appear with its old contents.
            row->setEntry(*entry, m_selected == entry->id, m_compact, workingFor(entry->id), dates);
            m_sectionsLayout->addWidget(row);
            row->show();
        }
    }
    if (visible)
        m_sections->show();
}

} // namespace tamblor
