/*
 * Builds a scrolling help page out of cards, with wording that depends on the key names, two
 * switches and the title of the editing model. The content is never patched: refresh() joins the
 * values it depends on into a signature, and when that differs from the last one it throws the old
 * content away and has build() make it anew. Changes in the model reach refresh() through
 * scheduleRefresh(), which merges several requests into one; the constructor calls it directly.
 * The small functions at the top make the repeated pieces, and PhraseChip paints the example
 * phrases.
 */
#include "panel/pages/EditGuideView.h"

#include "panel/PanelModel.h"
#include "panel/kit/Card.h"
#include "panel/kit/FlowLayout.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/EditByVoiceCard.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace tamblor {

namespace {

// The edit key as the Settings page names it beside the dictation key.
std::string editKeyName(const PanelModel::State& state)
{
    return EditByVoiceCard::controlKeyName(state.hotkeyName, state.noteHotkeyName).toStdString();
}

// Plain text keeps characters such as < in a key name or a model title from being read as markup.
TextLabel* wrapped(const std::string& text, double size, QFont::Weight weight, Design::Role role)
{
    auto* label = new TextLabel(qs(text), size, weight, role);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

TextLabel* smallPrint(const std::string& text)
{
    auto* label = wrapped(text, 11, QFont::Normal, Design::Role::secondary);
    label->setObjectName(QStringLiteral("smallPrint"));
    return label;
}

TextLabel* sectionTitle(const std::string& title)
{
    auto* label = sectionHeading(qs(Text::uppercased(title)));
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(4, 0, 0, 0);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

QWidget* gesture(const std::string& label, const std::string& text)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("gesture"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new TextLabel(qs(label), 12, QFont::DemiBold);
    // The fixed width lines up the texts of gestures that stand below one another; a long label
    // wraps inside it and makes the line taller.
    name->setFixedWidth(104);
    name->setWordWrap(true);
    name->setObjectName(QStringLiteral("gestureLabel"));
    auto* body = wrapped(text, 12, QFont::Normal, Design::Role::primary);
    body->setObjectName(QStringLiteral("gestureText"));
    row->addWidget(name, 0, Qt::AlignTop);
    row->addWidget(body, 1, Qt::AlignTop);
    return line;
}

QWidget* tip(const std::string& symbol, const std::string& text)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("tip"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* icon = new SymbolView(symbol, 11, QFont::Normal, Design::Role::secondary);
    // Symbols differ in width, so a fixed column keeps the tip texts starting at the same place.
    icon->setFixedWidth(14);
    auto* body = wrapped(text, 12, QFont::Normal, Design::Role::primary);
    body->setObjectName(QStringLiteral("tipText"));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(body, 1, Qt::AlignTop);
    return line;
}

QWidget* chips(const std::vector<std::string>& phrases)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("chips"));
    // The 5 is handed to the flow layout, whose margins are zero so that the chips start at the
    // card's own inset.
    auto* flow = new FlowLayout(5, box);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::string& phrase : phrases)
        flow->addWidget(new PhraseChip(phrase));
    return box;
}

Card* card(double spacing)
{
    auto* made = new Card(12);
    made->contentLayout()->setSpacing(int(spacing));
    return made;
}

// A row of the card that sets a vague request against better wordings. Both strings hold their own
// curly quotes, since they are shown as labels and not as chips.
struct Pair {
    const char* vague;
    const char* better;
};

} // namespace

PhraseChip::PhraseChip(const std::string& text, QWidget* parent)
    : QWidget(parent)
    , m_text(qs(shown(text)))
{
    setObjectName(QStringLiteral("phraseChip"));
    // Set on the widget itself because sizeHint() measures with font() and paintEvent() draws with
    // it; the two must agree or the phrase won't fit its chip.
    setFont(Design::font(11.5));
}

std::string PhraseChip::shown(const std::string& text)
{
    return "“" + text + "”";
}

QString PhraseChip::text() const
{
    return m_text;
}

QSize PhraseChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The 14 is the 7 px inset on the left and right that paintEvent() leaves. toSize() rounds to
    // the nearest pixel, so the extra pixel makes up for a width rounded down: an advance of 66.4
    // gives 80.4, then 80, then 81.
    return QSizeF(metrics.horizontalAdvance(m_text) + 14, metrics.height() + 6).toSize() + QSize(1, 0);
}

void PhraseChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Design::Colors& colors = Design::colors(*this);
    QPainterPath path;
    // A corner radius of half the height turns the short sides into half circles.
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(path, Design::withOpacity(colors.primary, 0.07));
    painter.setPen(colors.primary);
    painter.setFont(font());
    // The inset here must stay half of the 14 that sizeHint() adds to the text's width.
    painter.drawText(QRectF(rect()).adjusted(7, 0, -7, 0), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

const std::vector<EditGuideView::Situation>& EditGuideView::situations()
{
    // Built on the first call and kept, so the returned reference stays valid. The order here is
    // the order on the page, and std::nullopt leaves out the small print under the heading.
    static const std::vector<Situation> all{
        {"Prompts", "sparkles", Design::Role::purple,
            "In Claude, ChatGPT, Grok, Gemini and other AI apps, or say “prompt”.",
            {"make this a better prompt", "make it clear what I want back", "put the requirements in bullet points",
                "ask for the answer as a table", "shorter, but keep every detail"}},
        {"Emails", "envelope.fill", Design::Role::blue, "In Thunderbird, Outlook and other mail apps, or say “email”.",
            {"more professional", "shorter and more direct", "friendlier but firm", "put the request first",
                "turn this into an email to Alex"}},
        {"Fix", "checkmark.seal.fill", Design::Role::green, "Changes only the mistakes.",
            {"fix the grammar", "fix typos only", "correct the spelling"}},
        {"Length and structure", "text.alignleft", Design::Role::orange, std::nullopt,
            {"shorter", "cut it in half", "one sentence", "bullet points", "split into paragraphs",
                "add more detail about the price"}},
        {"Tone", "face.smiling", Design::Role::pink, std::nullopt,
            {"more formal", "friendlier", "more confident", "less pushy", "more polite"}},
        {"Language", "globe", Design::Role::teal,
            "Polishing never changes the language. To translate, hold and say it; the result reads native too.",
            {"translate to German", "translate to English", "simpler English", "British spelling"}},
    };
    return all;
}

const std::vector<std::string>& EditGuideView::draftExamples()
{
    static const std::vector<std::string> all{"reply to Sam: Tuesday works, numbers first",
        "email Maria: invoice attached, due in 14 days", "tell the team the meeting moves to 3"};
    return all;
}

std::string EditGuideView::doubleTapText(const std::string& hotkeyName)
{
    return "Hands-free edit: talk, then tap " + hotkeyName + " to finish.";
}

std::string EditGuideView::draftText(const std::string& hotkeyName, const std::string& editKey)
{
    return "Hold " + hotkeyName + " + " + editKey
        + " with nothing selected and say what you want written. It's pasted at the cursor, written as an email in "
          "Thunderbird, a chat message in WhatsApp or Slack, a prompt in Claude. Anything you didn't say becomes a "
          "gap like [day] to fill in.";
}

std::string EditGuideView::modelTip(const std::string& modelTitle)
{
    return "Only the selected text and your instruction go to the AI (" + modelTitle + ").";
}

// Members are set up in the order of their declaration: the scheduler and the alive flag come
// before the pending refresh, which is made from both. Moving them in the class would hand it
// members that aren't set yet.
EditGuideView::EditGuideView(PanelModel& model, Scheduler& scheduler, int height, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("editGuidePage"));
    setFixedSize(360, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Going back just clears the flag in the model; the page doesn't hide or delete itself.
    column->addWidget(new FullPageHeader(
        QStringLiteral("Edit by voice"), [this] { m_model.set(&PanelModel::State::showingEditGuide, false); }));
    column->addSpacing(10);
    m_scroll->setObjectName(QStringLiteral("guideScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which lets its labels wrap. With the horizontal bar
    // off, anything wider than the page couldn't be scrolled to.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // The first content is built right here, so the page isn't blank until the main loop's next
    // turn. Later changes to the two slices go through the scheduler.
    m_model.follow(this, {PanelSlice::settings, PanelSlice::catalog}, [this] { scheduleRefresh(); });
    refresh();
}

// A refresh that is already posted holds its own share of the flag, so it can still read it after
// the page is destroyed and return before it touches a member.
EditGuideView::~EditGuideView()
{
    *m_alive = false;
}

void EditGuideView::scheduleRefresh()
{
    m_pendingRefresh.request();
}

// Rebuilds the content if something it shows has changed. Changes to other settings also lead here
// and end at the comparison.
void EditGuideView::refresh()
{
    const PanelModel::State& state = m_model.state();
    // The model named here must be picked the same way as for the last tip in build(), or the tip
    // could go stale.
    const std::string modelTitle = state.editModelApplies ? state.editModelTitle() : state.cleanupTitle();
    // Holds the values that build() takes from the state. A new setting used there must be added
    // here too, or changing it won't redraw the page. Switching polishOnTap off, for example,
    // turns the third field from "true" into "false", and the strings no longer match.
    const std::string signature = fmt::format(
        "{}|{}|{}|{}|{}", state.hotkeyName, editKeyName(state), state.polishOnTap, state.draftByVoice, modelTitle);
    // The stored signature starts empty while a new one has at least its four bars, so the first
    // call gets past this test.
    if (signature == m_signature)
        return;
    m_signature = signature;
    // Read before the swap because setting new content puts the bar back to the top. Written back
    // at the end, where the bar limits it to its range if the new content is shorter.
    const int offset = m_scroll->verticalScrollBar()->value();
    // Taking the widget out hands its ownership to this code, so it has to be deleted here;
    // deleteLater() leaves that to the event loop.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(build());
    m_scroll->verticalScrollBar()->setValue(offset);
}

// Returns a widget without a parent; the scroll area in refresh() becomes its owner. The cards are
// made without a parent too and get one when their layout is added to the content's column.
QWidget* EditGuideView::build() const
{
    const PanelModel::State& state = m_model.state();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("guideContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 14);
    column->setSpacing(12);
    // A section title sits 4 pt closer to the card below it than the column's spacing.
    std::string pendingTitle;
    const auto addTitle = [&pendingTitle](const std::string& title) { pendingTitle = title; };
    // A title waits until the next card is added and is used up by it. Under "Things to say" the
    // first group is therefore stacked with the title, and the five after it go straight into the
    // column. A title with no card after it would be replaced by the next title or never shown.
    const auto add = [column, &pendingTitle](QWidget* card) {
        if (pendingTitle.empty()) {
            column->addWidget(card);
            return;
        }
        auto* titled = new QVBoxLayout;
        titled->setSpacing(8);
        titled->addWidget(sectionTitle(pendingTitle));
        titled->addWidget(card);
        column->addLayout(titled);
        pendingTitle.clear();
    };

    // The gestures.
    Card* gestures = card(9);
    gestures->setObjectName(QStringLiteral("gesturesCard"));
    auto* keys = new QHBoxLayout;
    keys->setSpacing(6);
    auto* hotkey = new KeyCap(qs(state.hotkeyName));
    hotkey->setObjectName(QStringLiteral("hotkeyCap"));
    // The same name goes on the key cap and into the drafting text, so the two can't disagree.
    const std::string editKey = editKeyName(state);
    auto* editCap = new KeyCap(qs(editKey));
    editCap->setObjectName(QStringLiteral("editKeyCap"));
    keys->addWidget(hotkey);
    keys->addWidget(new TextLabel(QStringLiteral("+"), 12, QFont::Normal, Design::Role::secondary));
    keys->addWidget(editCap);
    // Wraps beside longer key names ("Left Ctrl") instead of widening the page.
    auto* keysHint = new TextLabel(
        QStringLiteral("with text selected, in either order"), 11, QFont::Normal, Design::Role::secondary);
    keysHint->setWordWrap(true);
    keys->addWidget(keysHint, 1);
    gestures->contentLayout()->addLayout(keys);
    gestures->addWidget(gesture("Hold and talk", "Edit: say what to change (“shorter”), then let go."));
    // Left out when polishing on tap is off, which is why the switch is part of the signature.
    if (state.polishOnTap)
        gestures->addWidget(gesture("Tap, say nothing",
            "Polish: mistakes fixed, phrasing made native, in the language it's written in. Holding without talking "
            "does the same."));
    gestures->addWidget(gesture("Double-tap", doubleTapText(state.hotkeyName)));
    gestures->addWidget(smallPrint("While the keys are down the pill says “Editing”; after you let go it shows "
                                   "“Polishing” if you said nothing. The selection is replaced, and Ctrl+Z brings the "
                                   "original back."));
    // Added straight to the column, as no title is waiting at this point.
    column->addWidget(gestures);

    // Drafting by voice.
    if (state.draftByVoice) {
        addTitle("Nothing selected: Draft by voice");
        Card* draft = card(9);
        draft->setObjectName(QStringLiteral("draftCard"));
        draft->addWidget(smallPrint(draftText(state.hotkeyName, editKey)));
        draft->addWidget(chips(draftExamples()));
        draft->addWidget(gesture("Then, within two minutes",
            "Same keys, nothing selected: change that draft (“shorter”, “less formal”, “the day is Friday”) without "
            "selecting it."));
        draft->addWidget(
            smallPrint("“Shorter” or “make it friendlier” with nothing selected and no draft just now says "
                       "“Select text to edit first”, so a lost selection never turns into a made-up text."));
        add(draft);
    }

    // Vague requests and better ones.
    addTitle("Say what you want, not just “improve”");
    Card* better = card(9);
    better->setObjectName(QStringLiteral("betterCard"));
    better->addWidget(
        smallPrint("Name the change, and add who it's for or how long if it matters. “Improve” alone "
                   "still works (it polishes wording and flow), but “update” needs the new information."));
    static const Pair pairs[] = {
        {"“improve it”", "“make it clearer and shorter”"},
        {"“update it”", "“change the date to Friday” · “add that we need it by Wednesday”"},
        {"“make it better”", "“make it sound more confident” · “easier to read”"},
        {"“fix it”", "“fix the grammar” · “make it less harsh”"},
        {"“change the tone”", "“friendlier but firm” · “more formal”"},
    };
    // A pair is its own tight column, so the 2 px inside it tell it apart from the card's spacing
    // of 9 between pairs.
    for (const Pair& pair : pairs) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        auto* vague = new TextLabel(QString::fromUtf8(pair.vague), 12, QFont::Normal, Design::Role::secondary);
        // The font is changed in a copy and set again, which keeps the label's size and weight and
        // adds just the line through it.
        QFont struck = vague->font();
        struck.setStrikeOut(true);
        vague->setFont(struck);
        vague->setObjectName(QStringLiteral("vague"));
        box->addWidget(vague);
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        line->addWidget(
            new SymbolView("arrow.turn.down.right", 9, QFont::DemiBold, Design::Role::green), 0, Qt::AlignTop);
        auto* good = wrapped(pair.better, 12, QFont::Medium, Design::Role::primary);
        good->setObjectName(QStringLiteral("better"));
        line->addWidget(good, 1);
        box->addLayout(line);
        better->contentLayout()->addLayout(box);
    }
    add(better);

    // Things to say.
    addTitle("Things to say");
    for (const Situation& situation : situations()) {
        Card* group = card(7);
        // The title is part of the object name, so the groups can be told apart: "situation:Fix",
        // "situation:Tone".
        group->setObjectName(QStringLiteral("situation:") + qs(situation.title));
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(new SymbolView(situation.icon, 11, QFont::Normal, situation.tint));
        heading->addWidget(new TextLabel(qs(situation.title), 12, QFont::DemiBold));
        // Takes the spare width, so that the symbol and the title stay together on the left.
        heading->addStretch(1);
        group->contentLayout()->addLayout(heading);
        if (situation.note)
            group->addWidget(smallPrint(*situation.note));
        group->addWidget(chips(situation.phrases));
        add(group);
    }

    // Good to know.
    addTitle("Good to know");
    Card* tips = card(7);
    tips->setObjectName(QStringLiteral("tipsCard"));
    tips->addWidget(tip("text.magnifyingglass",
        "The pill shows what it heard (“Editing: …”). If that's wrong, press Esc before it's pasted (or Ctrl+Z after) "
        "and say it again."));
    tips->addWidget(
        tip("equal.circle", "“No change” means the AI left the text as it was: say more precisely what to change."));
    tips->addWidget(tip("lock.shield", "Facts, names and numbers stay, and nothing you didn't say is added."));
    // Names the model that edits: the one chosen for editing if it applies, else the cleanup
    // model.
    tips->addWidget(
        tip("paperplane", modelTip(state.editModelApplies ? state.editModelTitle() : state.cleanupTitle())));
    add(tips);
    // Takes up spare height when the cards are shorter than the viewport, which would otherwise be
    // spread among them.
    column->addStretch(1);
    return content;
}

} // namespace tamblor
