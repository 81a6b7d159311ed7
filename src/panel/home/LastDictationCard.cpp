/*
 * Shows the newest dictation with its actions and keeps the widgets in step with the panel model.
 * The constructor builds the fixed widgets once; refresh() then sets their texts and visibility
 * from the model, the card's own view state and the saved history. Clicks pass work to
 * PanelActions when the model has them, or change view state and call refresh(). Timed steps
 * started through after() take back the "Copied" marks and the taught message. The word editor and
 * the earlier rows are the parts created and removed later, both from within refresh().
 */
#include "panel/home/LastDictationCard.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/FixWordView.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/Card.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "settings/DictationHistory.h"
#include "support/Scheduler.h"

#include <QAction>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace tamblor {

using namespace HomeView;

namespace {

// Makes a label wrap, lets the mouse select its text and caps its height at maxLines lines. The
// cap is worked out once from the label's current font, so the font has to be set before: a line
// spacing of 16 and 4 lines give 66 pixels.
TextLabel* selectable(TextLabel* label, int maxLines)
{
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * maxLines + 2);
    return label;
}

// One earlier dictation: its text on one line and the time (or "Copied"); the whole row copies
// on a click; its context menu holds "Copy" and, with a heard text, "Copy what you said".
class EarlierRow final : public QWidget {
public:
    EarlierRow(const QString& text, const QString& trailing, bool copied, std::function<void()> onClick)
        : m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("earlierRow"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = row(6, this);
        // Replaces the zero margins that row() has set.
        layout->setContentsMargins(0, 4, 0, 4);
        auto* label = new TextLabel(text, 12);
        label->setObjectName(QStringLiteral("earlierText"));
        label->setElided(true);
        // With Ignored the text's full width doesn't count in the layout, so a long dictation is
        // elided and can't widen the panel.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label, 1);
        auto* time = new TextLabel(trailing, 10, QFont::Normal, copied ? Design::Role::green : Design::Role::tertiary);
        time->setObjectName(QStringLiteral("earlierTime"));
        layout->addWidget(time);
        // Qt builds the menu from the row's own actions, which rebuildEarlier() adds after
        // construction.
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click counts on release and only inside the row, so dragging off it cancels. The
        // callback may rebuild the list this row belongs to; the row survives the call because
        // clearLayout() defers the deletion.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }
    // QWidget ignores a press by default and it would go on to the parent, taking the release with
    // it; accepting it brings the release back to this row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> m_onClick;
};

// Counts milliseconds since the epoch, turns them into local time and formats that in the short
// form of the user's locale, such as 14:05 or 2:05 PM.
QString timeOfDay(const DictationHistoryItem::WallTime& date)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

} // namespace

// The member widgets start without a parent and get one when the body adds them to layouts under
// the card, so a new member has to be added to a layout as well.
LastDictationCard::LastDictationCard(PanelModel& model,
    Scheduler& scheduler,
    DictationHistory* history,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_history(history)
    , m_duration(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
    , m_transcript(selectable(new TextLabel({}, 13), 4))
    , m_placeholder(
          new TextLabel(tr("Your last dictation will appear here."), 12, QFont::Normal, Design::Role::tertiary))
    , m_originalRow(new QWidget)
    , m_originalToggle(
          new PlainButton(tr("What you said"), 11, QFont::Normal, Design::Role::secondary, "chevron.right"))
    , m_originalCopy(linkButton(tr("Copy"), 11, "originalCopy"))
    , m_originalText(selectable(new TextLabel({}, 12, QFont::Normal, Design::Role::secondary), 6))
    , m_copy(new PillButton(tr("Copy"), "doc.on.doc"))
    , m_retry(new PillButton(tr("Retry"), "arrow.clockwise"))
    , m_fix(new PillButton(tr("Fix a word"), "character.cursor.ibeam"))
    , m_pasteHint(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
    , m_fixSlot(column(0))
    , m_learnedRow(new QWidget)
    , m_learned(new TextLabel({}, 11, QFont::Normal, Design::Role::secondary))
    , m_taughtLabel(new TextLabel({}, 11, QFont::Normal, Design::Role::green))
    , m_earlierToggle(new PlainButton({}, 11, QFont::Normal, Design::Role::secondary, "chevron.right"))
    , m_earlierList(new QWidget)
    , m_seeAll(new PlainButton({}, 11, QFont::Normal, Design::Role::accent, "clock.arrow.circlepath"))
{
    setObjectName(QStringLiteral("lastDictationCard"));
    m_duration->setObjectName(QStringLiteral("duration"));
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_placeholder->setObjectName(QStringLiteral("transcriptPlaceholder"));
    m_originalRow->setObjectName(QStringLiteral("originalRow"));
    m_originalToggle->setObjectName(QStringLiteral("originalToggle"));
    m_originalText->setObjectName(QStringLiteral("originalText"));
    m_copy->setObjectName(QStringLiteral("copyLast"));
    m_retry->setObjectName(QStringLiteral("retryLast"));
    m_fix->setObjectName(QStringLiteral("fixWord"));
    m_pasteHint->setObjectName(QStringLiteral("pasteAgainHint"));
    m_learnedRow->setObjectName(QStringLiteral("learnedRow"));
    m_learned->setObjectName(QStringLiteral("learnedFix"));
    m_taughtLabel->setObjectName(QStringLiteral("taught"));
    m_earlierToggle->setObjectName(QStringLiteral("earlierToggle"));
    m_earlierList->setObjectName(QStringLiteral("earlierList"));
    m_seeAll->setObjectName(QStringLiteral("seeAll"));

    auto* outer = column(0, this);
    auto* card = new Card(12);
    outer->addWidget(card);
    auto* stack = card->contentLayout();
    stack->setSpacing(8);

    auto* header = row(6);
    auto* title = sectionHeading(tr("LAST DICTATION"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_duration);
    stack->addLayout(header);

    stack->addWidget(m_transcript);
    stack->addWidget(m_placeholder);
    m_originalToggle->setSymbolFont(8, QFont::DemiBold);
    m_originalToggle->setToolTip(tr("The dictation as it was heard, before the AI cleaned it up or translated it"));
    auto* originalLine = row(8, m_originalRow);
    originalLine->addWidget(m_originalToggle);
    originalLine->addWidget(m_originalCopy);
    originalLine->addStretch(1);
    stack->addWidget(m_originalRow);
    m_originalText->setContentsMargins(12, 0, 0, 0);
    stack->addWidget(m_originalText);

    m_retry->setToolTip(tr("Transcribe the last recording again and paste it"));
    m_fix->setToolTip(tr("Pick a word that came out wrong and teach the right spelling"));
    auto* buttons = row(8);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_fix);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addWidget(m_pasteHint);
    stack->addLayout(m_fixSlot);

    auto* learnedLine = row(6, m_learnedRow);
    learnedLine->addWidget(new SymbolView("text.book.closed", 11, QFont::Normal, Design::Role::secondary));
    m_learned->setWrapsAnywhere(true);
    // Like the earlier rows, the learned word takes the width that is left and doesn't push Undo
    // out of the card.
    m_learned->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    learnedLine->addWidget(m_learned, 1);
    auto* undo = linkButton(tr("Undo"), 11, "learnedUndo");
    learnedLine->addWidget(undo);
    m_learnedRow->setToolTip(tr("You corrected this word in the app, so it was added to your words"));
    stack->addWidget(m_learnedRow);
    m_taughtLabel->setWordWrap(true);
    stack->addWidget(m_taughtLabel);

    m_earlierToggle->setSymbolFont(8, QFont::DemiBold);
    stack->addWidget(m_earlierToggle);
    // Installs the layout that rebuildEarlier() later fetches with m_earlierList->layout() and
    // fills.
    column(0, m_earlierList);
    stack->addWidget(m_earlierList);
    m_seeAll->setSymbolFont(10, QFont::Normal);
    stack->addWidget(m_seeAll);

    connect(m_copy, &QAbstractButton::clicked, this, &LastDictationCard::copy);
    connect(m_retry, &QAbstractButton::clicked, this, &LastDictationCard::retry);
    // toggleFixing has two overloads; the empty qOverload picks the one that works on the last
    // transcript.
    connect(m_fix, &QAbstractButton::clicked, this, qOverload<>(&LastDictationCard::toggleFixing));
    connect(m_originalToggle, &QAbstractButton::clicked, this, &LastDictationCard::toggleOriginal);
    connect(m_originalCopy, &QAbstractButton::clicked, this, &LastDictationCard::copyOriginal);
    connect(m_earlierToggle, &QAbstractButton::clicked, this, &LastDictationCard::toggleEarlier);
    // Changes nothing in the card itself: the row goes away when the model's learnedFix is empty
    // at a refresh.
    connect(undo, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->words.undoLearnedFix();
    });
    connect(
        m_seeAll, &QAbstractButton::clicked, this, [this] { m_model.set(&PanelModel::State::showingHistory, true); });
    m_model.follow(
        this, {PanelSlice::settings, PanelSlice::dictation, PanelSlice::learnedFixes}, [this] { refresh(); });
    // "See all" counts the saved history: redraw when it changes.
    if (m_history) {
        // The observer holds a QPointer, which turns null with the card, so a late notification
        // does nothing. m_historyWatch keeps the returned handle for the card's lifetime.
        QPointer<LastDictationCard> self(this);
        m_historyWatch = m_history->observe([self] {
            if (self)
                self->refresh();
        });
    }
    // Gives the widgets their first texts and visibility; before this, even rows with nothing to
    // show would be visible.
    refresh();
}

LastDictationCard::~LastDictationCard() = default;

// Null while no editor is open.
FixWordView* LastDictationCard::fixWordView() const
{
    return m_fixView;
}

QString LastDictationCard::duration(double seconds)
{
    // Rounds before splitting, so seconds never read 60: 59.5 becomes 60 and shows "1:00", 75.4
    // shows "1:15" and 3725 shows "62:05".
    const long long total = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString LastDictationCard::historyToolTip(long long keepDays)
{
    // 1 reads "from the last day", 7 reads "from the last 7 days". For 0 the text makes no sense,
    // but refresh() hides the link then.
    const QString days = keepDays == 1 ? tr("day") : tr("%1 days").arg(keepDays);
    return tr("Your dictations from the last %1, saved on this computer").arg(days);
}

// Hands the step to the scheduler with the delay in milliseconds (1.2 becomes 1200). The step gets
// the card as an argument and is dropped if the card is gone by then, so steps should use that
// argument and not capture `this`.
void LastDictationCard::after(double seconds, std::function<void(LastDictationCard&)> step)
{
    QPointer<LastDictationCard> self(this);
    m_scheduler.schedule(std::chrono::milliseconds(std::llround(seconds * 1000)), [self, step = std::move(step)] {
        if (self)
            step(*self);
    });
}

void LastDictationCard::copy()
{
    if (PanelActions* actions = m_model.actions())
        actions->lastDictation.copyLast();
    m_copied = true;
    refresh();
    after(copiedSeconds, [](LastDictationCard& card) {
        card.m_copied = false;
        card.refresh();
    });
}

// Sets no view state; a new text reaches the card through the model.
void LastDictationCard::retry()
{
    if (PanelActions* actions = m_model.actions())
        actions->lastDictation.retryLast();
}

// Closes whichever editor is open, also one opened for an earlier dictation; otherwise opens one
// for the last transcript. Without a transcript m_fixing stays empty and no editor appears.
void LastDictationCard::toggleFixing()
{
    if (m_fixing)
        m_fixing.reset();
    else
        m_fixing = m_model->lastTranscript;
    refresh();
}

// The same text closes its editor, while another text replaces it: with the editor open for A, a
// click for B leads refresh() to swap the two.
void LastDictationCard::toggleFixing(const std::string& text)
{
    if (m_fixing == text)
        m_fixing.reset();
    else
        m_fixing = text;
    refresh();
}

void LastDictationCard::copyOriginal()
{
    // Nothing to copy, so the mark must not change to "Copied" either.
    if (!m_model->lastOriginal)
        return;
    if (PanelActions* actions = m_model.actions())
        actions->lastDictation.copy(*m_model->lastOriginal);
    m_copiedOriginal = true;
    refresh();
    after(copiedSeconds, [](LastDictationCard& card) {
        card.m_copiedOriginal = false;
        card.refresh();
    });
}

// Looks the dictation up again by id, since the model's list may have changed after the row was
// built. An id no longer listed does nothing.
void LastDictationCard::copyEarlier(const QUuid& id)
{
    const auto& items = m_model->earlierDictations;
    const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
    if (item == items.end())
        return;
    if (PanelActions* actions = m_model.actions())
        actions->lastDictation.copy(item->text);
    // Holds a single id, so copying another row moves the "Copied" mark there.
    m_copiedEarlier = id;
    refresh();
    after(copiedSeconds, [id](LastDictationCard& card) {
        // A step may only clear its own row's mark. With A copied at 0 s and B at 0.5 s, A's step
        // at 1.2 s finds B's id and leaves it; B's own step clears it at 1.7 s.
        if (card.m_copiedEarlier == id) {
            card.m_copiedEarlier.reset();
            card.refresh();
        }
    });
}

void LastDictationCard::toggleOriginal()
{
    m_showingOriginal = !m_showingOriginal;
    refresh();
}

void LastDictationCard::toggleEarlier()
{
    m_showingEarlier = !m_showingEarlier;
    refresh();
}

// Runs from the open editor's save callback. Clearing m_fixing makes refresh() remove that editor,
// and the confirmation takes its place for taughtSeconds.
void LastDictationCard::teach(const std::string& heard, const std::string& correct)
{
    if (PanelActions* actions = m_model.actions())
        actions->words.teachWord(heard, correct);
    m_fixing.reset();
    m_taught = tr("Saved: %1 → %2. See the Words tab.").arg(qs(heard), qs(correct));
    refresh();
    after(taughtSeconds, [](LastDictationCard& card) {
        card.m_taught.reset();
        card.refresh();
    });
}

// Sets every widget from current state instead of tracking what changed, so it can be called at
// any time and repeatedly. Only the editor and the earlier rows are compared first, because
// recreating them would lose typed text or the row under the pointer.
void LastDictationCard::refresh()
{
    const PanelModel::State& s = m_model.state();
    m_duration->setVisible(s.lastRecordingSeconds > 0);
    m_duration->setText(duration(s.lastRecordingSeconds));

    const bool hasTranscript = s.lastTranscript.has_value();
    m_transcript->setVisible(hasTranscript);
    m_transcript->setText(qs(s.lastTranscript.value_or(std::string())));
    m_placeholder->setVisible(!hasTranscript);
    // The heard text is shown only beneath a transcript, and its expanded state is kept while the
    // row is hidden.
    const bool hasOriginal = hasTranscript && s.lastOriginal.has_value();
    m_originalRow->setVisible(hasOriginal);
    m_originalToggle->setSymbol(m_showingOriginal ? "chevron.down" : "chevron.right");
    m_originalCopy->setVisible(hasOriginal && m_showingOriginal);
    m_originalCopy->setText(m_copiedOriginal ? tr("Copied") : tr("Copy"));
    m_originalText->setVisible(hasOriginal && m_showingOriginal);
    m_originalText->setText(qs(s.lastOriginal.value_or(std::string())));

    m_copy->setTitle(m_copied ? tr("Copied") : tr("Copy"));
    m_copy->setSymbol(m_copied ? "checkmark" : "doc.on.doc");
    m_copy->setEnabled(hasTranscript);
    // Depends on the model alone, so a retry can be possible with no transcript to copy or fix.
    m_retry->setEnabled(s.canRetry);
    m_fix->setEnabled(hasTranscript);
    m_pasteHint->setVisible(hasTranscript && s.pasteAgainShortcut.has_value());
    m_pasteHint->setText(tr("%1 pastes it again").arg(qs(s.pasteAgainShortcut.value_or(std::string()))));

    // A fresh editor for every text it opens for; the same text keeps its editor.
    if (m_fixView && (!m_fixing || m_fixView->text() != *m_fixing)) {
        // Later: its own Save or Cancel may have led here.
        m_fixView->hide();
        m_fixView->setParent(nullptr);
        m_fixView->deleteLater();
        // Cleared by hand because the QPointer turns null only at the real deletion. The next
        // check needs it null now, so that a switch from one text to another opens the new editor
        // in this same refresh.
        m_fixView = nullptr;
    }
    if (m_fixing && !m_fixView) {
        m_fixView = new FixWordView(
            *m_fixing,
            [this] {
                // Clearing the text is enough to close: the refresh sees an editor without a text
                // and removes it.
                m_fixing.reset();
                refresh();
            },
            [this](const std::string& heard, const std::string& correct) { teach(heard, correct); });
        m_fixSlot->addWidget(m_fixView);
    }

    m_learnedRow->setVisible(s.learnedFix.has_value());
    m_learned->setText(tr("Learned %1").arg(qs(s.learnedFix.value_or(std::string()))));
    m_taughtLabel->setVisible(m_taught.has_value());
    m_taughtLabel->setText(m_taught.value_or(QString()));

    const auto& earlier = s.earlierDictations;
    m_earlierToggle->setVisible(!earlier.empty());
    m_earlierToggle->setText(tr("Earlier (%1)").arg(earlier.size()));
    m_earlierToggle->setSymbol(m_showingEarlier ? "chevron.down" : "chevron.right");
    m_earlierList->setVisible(!earlier.empty() && m_showingEarlier);
    rebuildEarlier();

    // Without a history the count is 0, which hides the link; so does a keep time of 0 days, even
    // with entries still saved.
    const std::size_t saved = m_history ? m_history->entries().size() : 0;
    m_seeAll->setVisible(s.historyKeepDays > 0 && saved > 0);
    m_seeAll->setText(tr("See all (%1)").arg(saved));
    m_seeAll->setToolTip(historyToolTip(s.historyKeepDays));
}

void LastDictationCard::rebuildEarlier()
{
    // Rebuilt only when what the list shows changed, so a refresh leaves a row under the pointer.
    auto shown = std::make_tuple(m_model->earlierDictations, m_showingEarlier, m_copiedEarlier);
    // A default tuple equals the state of a collapsed card with no earlier dictations, so
    // m_earlierBuilt tells "never built" apart from "nothing changed".
    if (m_earlierBuilt && shown == m_earlierShown)
        return;
    m_earlierBuilt = true;
    m_earlierShown = std::move(shown);
    clearLayout(m_earlierList->layout());
    // A collapsed list holds no rows. Expanding changes the remembered tuple, so the next call
    // gets past the comparison and builds them.
    if (!m_showingEarlier)
        return;
    for (const DictationHistoryItem& item : m_model->earlierDictations) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("earlierLine"));
        auto* layout = row(6, line);
        // An empty optional equals no id, so no row is marked when nothing was copied.
        const bool copied = m_copiedEarlier == item.id;
        QString text = qs(item.text);
        // Line breaks become spaces for the one-line row only; copying uses the unchanged
        // item.text.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The handlers below capture copies of the id and texts, because `item` refers into the
        // model's list, which may be replaced while the row still exists.
        const QUuid id = item.id;
        auto* earlierRow = new EarlierRow(
            text, copied ? tr("Copied") : timeOfDay(item.date), copied, [this, id] { copyEarlier(id); });
        earlierRow->setToolTip(
            item.original ? tr("Click to copy · right-click for what you said") : tr("Click to copy"));
        // The row owns its actions, so they go with it when the list is rebuilt. The menu copies
        // the captured text directly and, unlike a click on the row, doesn't set the "Copied"
        // mark.
        auto* copyAction = new QAction(tr("Copy"), earlierRow);
        copyAction->setObjectName(QStringLiteral("earlierCopy"));
        const std::string itemText = item.text;
        connect(copyAction, &QAction::triggered, this, [this, itemText] {
            if (PanelActions* actions = m_model.actions())
                actions->lastDictation.copy(itemText);
        });
        earlierRow->addAction(copyAction);
        if (item.original) {
            auto* originalAction = new QAction(tr("Copy what you said"), earlierRow);
            originalAction->setObjectName(QStringLiteral("earlierCopyOriginal"));
            const std::string original = *item.original;
            connect(originalAction, &QAction::triggered, this, [this, original] {
                if (PanelActions* actions = m_model.actions())
                    actions->lastDictation.copy(original);
            });
            earlierRow->addAction(originalAction);
        }
        layout->addWidget(earlierRow, 1);
        // Sits beside the row and not inside it, so a click here opens the editor without also
        // copying the text.
        auto* fix = iconButton(
            "character.cursor.ibeam", 10, QFont::Normal, Design::Role::tertiary, tr("Fix a word"), "earlierFix");
        const std::string fixText = item.text;
        connect(fix, &QAbstractButton::clicked, this, [this, fixText] { toggleFixing(fixText); });
        layout->addWidget(fix);
        m_earlierList->layout()->addWidget(line);
    }
}

} // namespace tamblor
