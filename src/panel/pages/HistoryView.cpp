/*
 * Shows saved dictations grouped by day in a searchable list, with copying, a menu for each row
 * and a banner while saving is paused. refresh() is the centre: it reads the settings, the store
 * and the search text and hands the list a fresh set of items, whose widgets are made later by the
 * functions stored in them. Typing refreshes at once, while changes to the settings or the store
 * go through scheduleRefresh(). Rows know just the id of their dictation and call back into the
 * view, which looks the entry up again before it acts, because it may have been deleted since.
 */
#include "panel/pages/HistoryView.h"

#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/CardSlice.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppIcons.h"
#include "panel/pages/DateTexts.h"
#include "panel/pages/LazyColumn.h"
#include "panel/pages/SearchField.h"
#include "settings/DictationHistory.h"
#include "support/Scheduler.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace tamblor {

namespace {

// The row's text block: the dictation and its meta line; a click copies it.
class TextBlock final : public QAbstractButton {
public:
    // The colour of the meta line is fixed here, so a row that becomes "Copied" or stops being so
    // is made anew by the list and not changed in place.
    TextBlock(const SavedDictation& entry, const QString& meta, bool copied)
        : m_text(new TextLabel(qs(entry.text), 12))
        , m_meta(new TextLabel(meta, 10, QFont::Normal, copied ? Design::Role::green : Design::Role::tertiary))
    {
        setObjectName(QStringLiteral("copy"));
        setToolTip(QStringLiteral("Click to copy"));
        m_text->setObjectName(QStringLiteral("text"));
        m_meta->setObjectName(QStringLiteral("meta"));
        m_text->setWordWrap(true);
        m_text->setTextFormat(Qt::PlainText);
        m_meta->setTextFormat(Qt::PlainText);
        // Lets the line break inside a long app name that has no spaces.
        m_meta->setWrapsAnywhere(true);
        // At most three lines of text.
        m_text->setMaximumHeight(3 * QFontMetrics(m_text->font()).lineSpacing());
        // The labels cover the button, so they let mouse events through; otherwise a click on the
        // text would not reach it.
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_meta->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addWidget(m_text);
        column->addWidget(m_meta);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The wrapped text is taller in a narrow row. The policy makes the layout around it ask
        // heightForWidth() and not settle for the size hint.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    // QAbstractButton leaves painting to its subclasses. There is nothing to draw here, as the
    // labels paint themselves.
    void paintEvent(QPaintEvent*) override {}

private:
    TextLabel* m_text;
    TextLabel* m_meta;
};

// One saved dictation, drawn as its part of the day's card.
class HistoryRow final : public QWidget {
public:
    // The row copies what it needs from the entry and keeps the id, not a reference, since the
    // store can change while the row is on show. The view must outlive the row.
    HistoryRow(HistoryView& view, const SavedDictation& entry, const QString& meta, bool copied, bool first, bool last)
        : m_view(view)
        , m_id(entry.id)
        , m_first(first)
        , m_last(last)
    {
        setObjectName(QStringLiteral("history:") + entry.id.toString(QUuid::WithoutBraces));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        // The app's id is the better key for an icon; an entry without one is looked up by the
        // app's name. If that finds nothing, the row shows a speech bubble of the same size, so
        // the texts still line up.
        const std::optional<QIcon> icon = AppIcons::icon(entry.appID.empty() ? entry.app : entry.appID);
        QWidget* iconView = nullptr;
        if (icon) {
            auto* label = new QLabel;
            label->setObjectName(QStringLiteral("appIcon"));
            label->setFixedSize(18, 18);
            // Asked for at the screen's pixel ratio to stay sharp on a dense display; scaled
            // contents then fit it into the 18 px box.
            label->setPixmap(icon->pixmap(QSize(18, 18), devicePixelRatioF()));
            label->setScaledContents(true);
            iconView = label;
        } else {
            auto* symbol = new SymbolView("text.bubble", 13, QFont::Normal, Design::Role::tertiary);
            symbol->setObjectName(QStringLiteral("placeholderIcon"));
            symbol->setFixedSize(18, 18);
            iconView = symbol;
        }
        auto* iconBox = new QVBoxLayout;
        // One pixel from the top and a stretch below keep the icon beside the first line of a tall
        // row.
        iconBox->setContentsMargins(0, 1, 0, 0);
        iconBox->addWidget(iconView);
        iconBox->addStretch(1);
        row->addLayout(iconBox);
        auto* block = new TextBlock(entry, meta, copied);
        row->addWidget(block, 1, Qt::AlignTop);
        auto* menu = new PlainButton({}, 13, QFont::Normal, Design::Role::tertiary, "ellipsis.circle");
        menu->setObjectName(QStringLiteral("menu"));
        row->addWidget(menu, 0, Qt::AlignTop);
        QObject::connect(block, &QAbstractButton::clicked, this, [this] { m_view.copyRow(m_id); });
        // Opens the menu at the lower left corner of the button, in screen coordinates as popup()
        // needs them.
        QObject::connect(menu, &QAbstractButton::clicked, this,
            [this, menu] { m_view.openRowMenu(m_id, menu->mapToGlobal(QPoint(0, menu->height()))); });
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    // A slice of the day's card.
    void paintEvent(QPaintEvent*) override { paintCardSlice(*this, m_first, m_last, 40); }
    // A right click on the row opens the same menu, at the pointer.
    void contextMenuEvent(QContextMenuEvent* event) override { m_view.openRowMenu(m_id, event->globalPos()); }

private:
    HistoryView& m_view;
    QUuid m_id;
    bool m_first;
    bool m_last;
};

TextLabel* dayTitleLabel(const std::string& title)
{
    auto* label = sectionHeading(qs(title));
    label->setContentsMargins(4, 0, 0, 0);
    label->setObjectName(QStringLiteral("dayTitle"));
    return label;
}

} // namespace

HistoryView::HistoryView(PanelModel& model,
    Scheduler& scheduler,
    DictationHistory& history,
    const Calendar& calendar,
    int height,
    std::string locale,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_history(history)
    , m_dates(std::make_unique<DateTexts>(calendar, locale))
    , m_search(new SearchField(QStringLiteral("Search dictations")))
    , m_banner(new QWidget)
    , m_list(new LazyColumn)
    , m_footnote(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
    , m_clear(new PlainButton(QStringLiteral("Clear…"), 11, QFont::Normal, Design::Role::accent))
{
    setObjectName(QStringLiteral("historyPage"));
    setFixedSize(360, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FullPageHeader(
        QStringLiteral("History"), [this] { m_model.set(&PanelModel::State::showingHistory, false); }));
    column->addSpacing(10);

    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(16, 0, 16, 8);
    searchBox->addWidget(m_search);
    column->addLayout(searchBox);

    m_banner->setObjectName(QStringLiteral("pausedBanner"));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(16, 0, 16, 8);
    banner->setSpacing(6);
    banner->addWidget(new SymbolView("pause.circle.fill", 11, QFont::Normal, Design::Role::orange));
    banner->addWidget(new TextLabel(
        QStringLiteral("Paused: new dictations aren’t saved."), 11, QFont::Normal, Design::Role::secondary));
    banner->addStretch(1);
    auto* resume = new PlainButton(QStringLiteral("Resume"), 11, QFont::Normal, Design::Role::accent);
    resume->setObjectName(QStringLiteral("resumeHistory"));
    banner->addWidget(resume);
    column->addWidget(m_banner);

    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setContentMargins(16, 0, 16, 12);
    m_list->setSpacing(10);
    column->addWidget(m_list, 1);
    column->addWidget(new RowDivider(0));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 9, 16, 9);
    footer->setSpacing(8);
    m_footnote->setObjectName(QStringLiteral("historyFootnote"));
    m_footnote->setWordWrap(true);
    m_clear->setObjectName(QStringLiteral("clearHistory"));
    footer->addWidget(m_footnote, 1);
    footer->addSpacing(6);
    footer->addWidget(m_clear, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // The search runs with each change of the text, without waiting for the next turn of the main
    // loop.
    connect(m_search, &SearchField::textChanged, this, [this] { refresh(); });
    // Just changes the setting. The banner stays until a refresh reads the new state from the
    // model.
    connect(resume, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->settings.patch({{{"history", "paused"}, false}});
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->history.clearHistory();
    });
    m_model.follow(this, {PanelSlice::settings}, [this] { scheduleRefresh(); });
    // Deleting, clearing and saving change the store and not this page, so the list relies on this
    // observer to catch up.
    m_observation = m_history.observe([this] { scheduleRefresh(); });
    refresh();
}

// Clearing the flag stops callbacks that are still to come, and the latest "Copied" timer is
// cancelled as well. Timers of earlier copies have no handle left, so the flag is what keeps them
// away from the destroyed view.
HistoryView::~HistoryView()
{
    *m_alive = false;
    m_scheduler.cancelTimer(m_copiedTimer);
}

// Groups neighbours and sorts nothing: entries from the 5th, 5th, 4th and 5th give three groups,
// of two, one and one. The entries must come in order of time for a day to appear once.
std::vector<HistoryView::Day> HistoryView::days(const std::vector<SavedDictation>& shown, const DateTexts& dates)
{
    std::vector<Day> groups;
    for (const SavedDictation& entry : shown) {
        const Calendar::Day day = dates.day(entry.date);
        if (groups.empty() || !(groups.back().day == day))
            groups.push_back(Day{day, {}});
        groups.back().items.push_back(entry);
    }
    return groups;
}

std::string HistoryView::footnote(std::int64_t keepDays)
{
    const std::string span = keepDays == 1 ? std::string("1 day") : fmt::format("{} days", keepDays);
    return "Kept on this computer for " + span + ". Text only, never audio.";
}

// The choices depend on the entry: "Copy what you said" needs an original text. The divider has no
// title, and openRowMenu() turns it into a separator.
std::vector<HistoryView::MenuItem> HistoryView::menuItems(const SavedDictation& entry)
{
    std::vector<MenuItem> items{{"Copy", MenuAction::copy}};
    if (entry.original)
        items.push_back({"Copy what you said", MenuAction::copyOriginal});
    items.push_back({"Turn into note", MenuAction::turnIntoNote});
    items.push_back({"", MenuAction::divider});
    items.push_back({"Delete", MenuAction::remove});
    return items;
}

// The order of the tests matters. An empty store also has no matches, so it is asked about before
// the search is blamed; otherwise a new user would read that nothing matches “”.
std::optional<std::string> HistoryView::emptyText(bool storeIsEmpty, std::size_t shownCount, const std::string& search)
{
    if (shownCount > 0)
        return std::nullopt;
    if (storeIsEmpty)
        return std::string("Your dictations will appear here.");
    return "Nothing matches “" + search + "”.";
}

void HistoryView::scheduleRefresh()
{
    m_pendingRefresh.request();
}

void HistoryView::refresh()
{
    const PanelModel::State& state = m_model.state();
    m_banner->setVisible(state.historyPaused);
    m_footnote->setText(qs(footnote(state.historyKeepDays)));
    // Goes by the whole store and not by the matches, because clearing isn't limited to what the
    // search shows.
    m_clear->setEnabled(!m_history.entries().empty());

    const std::string search = m_search->text().toStdString();
    const std::vector<SavedDictation>& entries = m_history.entries();
    // These are positions in the entries, not copies, so the store must not change until the loop
    // below is done.
    const std::vector<std::size_t> shown = m_history.matching(search);
    // Read once, so that the titles are worked out against the same moment even if midnight passes
    // during the loop.
    const WallTime now = m_scheduler.wallNow();
    std::vector<LazyColumn::Item> items;
    // A guess at the room needed, with a title for about eight rows: 80 matches reserve 92 places.
    // With more titles than that the vector simply grows.
    items.reserve(shown.size() + shown.size() / 8 + 2);
    // One pass: neighbouring entries of a calendar day form a group (as days() says).
    for (std::size_t at = 0; at < shown.size();) {
        const Calendar::Day day = m_dates->day(entries[shown[at]].date);
        // Ends up one past the last entry of the day. With days 5, 5, 4 it stops at 2, and the
        // next round starts there. It begins at one past the start, so the outer loop moves on
        // even for a single entry.
        std::size_t end = at + 1;
        while (end < shown.size() && m_dates->day(entries[shown[end]].date) == day)
            ++end;
        const std::string title = m_dates->dayTitle(entries[shown[at]].date, now);
        // The key names the date and not the title, so it stays the same when "TODAY" becomes
        // "YESTERDAY"; the title beside it shows the change.
        const std::string dayKey = fmt::format("day:{}-{}-{}", day.year, day.month, day.day);
        // The title is captured by value because the function can run after this loop has ended.
        items.push_back({dayKey, title, 14, [title] { return dayTitleLabel(title); }, {}, -1});
        for (std::size_t i = at; i < end; ++i) {
            const SavedDictation& entry = entries[shown[i]];
            // An empty m_copied equals no id, so without a recent copy this is false for all rows.
            const bool copied = m_copied == entry.id;
            const bool first = i == at;
            const bool last = i + 1 == end;
            // Saved dictations never change: the id, the label and the place in the card say it all.
            // The row (and its time of day) is made only when it comes into view.
            const QByteArray id = entry.id.toRfc4122();
            std::string key("entry:");
            // The 16 bytes of the id may include zeros, so the length is given; without it the key
            // would be cut at the first one.
            key.append(id.constData(), std::size_t(id.size()));
            // Three digits for copied, first and last: a lone entry of a day is "011". When a
            // newer one arrives above it, it becomes "001", which tells the list that the row's
            // corners have changed.
            items.push_back({std::move(key), fmt::format("{}{}{}", int(copied), int(first), int(last)), 50,
                [this, uuid = entry.id, copied, first, last]() -> QWidget* {
                    // Looked up when the row is made, which can be long after this refresh. If the
                    // dictation is gone by then, an empty widget stands in for it.
                    const auto found = this->entry(uuid);
                    if (!found)
                        return new QWidget;
                    // Gives "15:07 · Thunderbird", just the time when no app is known, or just
                    // "Copied" for a short while after a click.
                    std::string meta = copied ? std::string("Copied") : m_dates->timeOfDay(found->date);
                    if (!copied && !found->app.empty())
                        meta += " · " + found->app;
                    return new HistoryRow(*this, *found, qs(meta), copied, first, last);
                },
                {}, first ? 4 : 0});
        }
        at = end;
    }
    if (const auto empty = emptyText(m_history.entries().empty(), shown.size(), search)) {
        const std::string text = *empty;
        // The text serves as the item's label too, so typing on in a search without matches
        // changes the message.
        items.push_back({"empty", text, 76,
            [text] {
                auto* label = new TextLabel(qs(text), 12, QFont::Normal, Design::Role::secondary);
                label->setObjectName(QStringLiteral("emptyState"));
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignCenter);
                label->setWordWrap(true);
                label->setContentsMargins(0, 30, 0, 30);
                return label;
            },
            {}, -1});
    }
    m_list->setItems(std::move(items));
}

// Searches from the start of the store and returns a copy, which the caller can go on using if the
// store changes meanwhile. Empty when the id isn't there any more.
std::optional<SavedDictation> HistoryView::entry(const QUuid& id) const
{
    for (const SavedDictation& entry : m_history.entries()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

void HistoryView::copyRow(const QUuid& id)
{
    const auto found = entry(id);
    if (!found)
        return;
    if (PanelActions* actions = m_model.actions())
        actions->lastDictation.copy(found->text);
    m_copied = id;
    // Ends the label after copiedFor. If another row has been copied by then, m_copied holds that
    // row's id, and this timer leaves its label alone.
    m_copiedTimer = m_scheduler.schedule(copiedFor, [this, id, alive = m_alive] {
        if (!*alive || m_copied != id)
            return;
        m_copied.reset();
        refresh();
    });
    // Shows the label at once by giving the row a new first digit in refresh().
    refresh();
}

void HistoryView::openRowMenu(const QUuid& id, QPoint globalPosition)
{
    const auto found = entry(id);
    if (!found)
        return;
    // One row menu at a time: one that is still around is dropped before the next is made.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("rowMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : menuItems(*found)) {
        if (item.action == MenuAction::divider) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(qs(item.title));
        // The action keeps the id and not the entry. The menu stays open for as long as the user
        // likes, and perform() checks then whether the dictation still exists.
        connect(action, &QAction::triggered, this, [this, id, what = item.action] { perform(what, id); });
    }
    // Returns without waiting for a choice, so the menu lives on the heap and deletes itself when
    // it closes.
    m_menu->popup(globalPosition);
}

// Carries out a menu choice, or does nothing if the entry has gone or the model has no actions.
// Copying from here doesn't set m_copied, so unlike a click on the text it shows no "Copied"
// label.
void HistoryView::perform(MenuAction action, const QUuid& id)
{
    PanelActions* actions = m_model.actions();
    const auto found = entry(id);
    if (!actions || !found)
        return;
    switch (action) {
    case MenuAction::copy:
        actions->lastDictation.copy(found->text);
        break;
    case MenuAction::copyOriginal:
        // Tested again because the entry was looked up anew after the menu was built.
        if (found->original)
            actions->lastDictation.copy(*found->original);
        break;
    case MenuAction::turnIntoNote:
        actions->history.historyToNote(id);
        break;
    // The row isn't removed here; it goes when the store's observer asks for a refresh.
    case MenuAction::remove:
        actions->history.deleteHistoryEntry(id);
        break;
    // Separators have no connected action, so this case just completes the switch.
    case MenuAction::divider:
        break;
    }
}

void HistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window returns.
    // The search and the label are kept then.
    if (event->spontaneous())
        return;
    // A page shown again starts with an empty search and no "Copied" label.
    m_copied.reset();
    // Emptying the field refreshes the list through its textChanged signal. A field that is
    // already empty has no change to report, so the list is refreshed directly, which also brings
    // the day titles up to date.
    if (!m_search->text().isEmpty())
        m_search->setText({});
    else
        refresh();
}

} // namespace tamblor
