/*
 * Draws one inbox entry as a row of the notes list and lets the user open, edit or delete it. The
 * constructor builds the child widgets once and setEntry fills them, so a row takes new contents
 * without being rebuilt. Pointer events, the delete confirmation and running work change flags,
 * and syncTrailing turns those flags into what stands at the right of the title. Deletion takes
 * two clicks, and a scheduler timer withdraws the question if the second does not come. Preview
 * lays out and paints its few lines of text itself.
 */
#include "notes/views/NoteRow.h"

#include "notes/Inbox.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "support/Scheduler.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <map>

namespace tamblor {

namespace {

// How long the row asks for confirmation before it goes back to its normal state by itself.
constexpr auto confirmationTime = std::chrono::milliseconds(4000);

// Puts a dot between labels only: "Mail" and "List" give "Mail · List", one output gives its bare
// label and none gives an empty string.
std::string joinedLabels(const std::vector<NoteOutput>& outputs)
{
    std::string text;
    for (const NoteOutput& output : outputs) {
        if (!text.empty())
            text += " · ";
        text += output.label;
    }
    return text;
}

} // namespace

// A few wrapped lines of text (12 pt, secondary), the last one cut with "…" when there is more.
// Heights are remembered per width, so a long list relays out cheaply.
class NoteRow::Preview final : public QWidget {
public:
    Preview()
    {
        setObjectName(QStringLiteral("rowPreview"));
        setFont(Design::font(12));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Setting the same text and limit again costs nothing. A change drops the remembered heights,
    // which hold for one text and one limit only, and asks the parent layout to measure again.
    void set(const QString& text, int maxLines)
    {
        if (text == m_text && maxLines == m_maxLines)
            return;
        m_text = text;
        m_maxLines = maxLines;
        m_heights.clear();
        updateGeometry();
        update();
    }

    const QString& text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (const auto found = m_heights.find(width); found != m_heights.end())
            return found->second;
        const int lines = int(lay(width).size());
        // Empty text still counts as one line, so the preview keeps some height. Three lines at a
        // line spacing of 15 px give 45 px.
        const int height = std::max(lines, 1) * QFontMetrics(font()).lineSpacing();
        m_heights.emplace(width, height);
        return height;
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {20, QFontMetrics(font()).lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Design::color(*this, Design::Role::secondary));
        const QFontMetrics metrics(font());
        int y = 0;
        // Goes through the same lay as heightForWidth, so the lines painted are the ones the
        // height was measured for.
        for (const QString& line : lay(width())) {
            painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }

private:
    // The lines shown at a width: at most maxLines, the last one cut when text is left over.
    std::vector<QString> lay(int width) const
    {
        std::vector<QString> lines;
        // Line breaks of the text break the preview's lines too.
        QString broken = m_text;
        // One character replaces one character, so positions in broken and in m_text stay the
        // same; the length test below relies on that.
        broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(broken, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        const QFontMetrics metrics(font());
        // Stops at m_maxLines, so the rest of a longer text is never broken into lines.
        while (int(lines.size()) < m_maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(width, 1));
            QString text = broken.mid(line.textStart(), line.textLength());
            const bool last = int(lines.size()) == m_maxLines - 1;
            // Text is left over when the last allowed line ends before the text does. That line is
            // then taken again from its start with up to 400 characters, running past its own
            // break, because elidedText cuts only what is wider than the width. simplified turns
            // line breaks into spaces: with two lines allowed, "One", "Two" and "Three" on lines
            // of their own show as "One" and "Two Three" if that fits.
            if (last && line.textStart() + line.textLength() < m_text.size())
                text = metrics.elidedText(broken.mid(line.textStart(), 400).simplified(), Qt::ElideRight, width);
            lines.push_back(text.remove(QChar::LineSeparator).trimmed());
        }
        layout.endLayout();
        return lines;
    }

    QString m_text;
    int m_maxLines = 3;
    mutable std::map<int, int> m_heights;
};

NoteRow::NoteRow(PanelModel& model, Inbox& inbox, Scheduler& scheduler, std::function<void()> open, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_scheduler(scheduler)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("noteRow"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_icon = new SymbolView("note.text", 11, QFont::Normal, Design::Role::yellow);
    m_icon->setObjectName(QStringLiteral("rowIcon"));
    m_title = new TextLabel({}, 13, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setWrapsAnywhere(true);
    m_pin = new SymbolView("pin.fill", 9, QFont::Normal, Design::Role::orange);
    m_pin->setObjectName(QStringLiteral("rowPin"));
    line->addWidget(m_icon);
    line->addWidget(m_title);
    line->addWidget(m_pin);
    line->addStretch(1);
    line->addSpacing(4);

    // Four widgets share the right end of the title line: this one, m_job, m_hoverButtons and
    // m_time. The constructor does not choose between them; the first setEntry does, through
    // syncTrailing.
    m_confirm = new QWidget;
    auto* confirm = new QHBoxLayout(m_confirm);
    confirm->setContentsMargins(0, 0, 0, 0);
    confirm->setSpacing(6);
    m_delete = new QPushButton(QStringLiteral("Delete"));
    m_delete->setObjectName(QStringLiteral("rowConfirmDelete"));
    m_delete->setAttribute(Qt::WA_MacSmallSize);
    tint(m_delete, Design::Role::red);
    m_keep = new PlainButton({}, 9, QFont::Bold, Design::Role::secondary, "xmark");
    m_keep->setObjectName(QStringLiteral("rowKeep"));
    m_keep->setToolTip(QStringLiteral("Keep it"));
    confirm->addWidget(m_delete);
    confirm->addWidget(m_keep);
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteEntry(); });
    connect(m_keep, &QAbstractButton::clicked, this, [this] { setConfirmingDelete(false); });

    m_job = new QWidget;
    auto* job = new QHBoxLayout(m_job);
    job->setContentsMargins(0, 0, 0, 0);
    job->setSpacing(4);
    m_spinner = new Spinner;
    m_caption = new TextLabel({}, 10, QFont::Normal, Design::Role::secondary);
    m_caption->setObjectName(QStringLiteral("rowCaption"));
    job->addWidget(m_spinner);
    job->addWidget(m_caption);

    m_hoverButtons = new QWidget;
    auto* hover = new QHBoxLayout(m_hoverButtons);
    hover->setContentsMargins(0, 0, 0, 0);
    hover->setSpacing(10);
    m_edit = new PlainButton({}, 12, QFont::Normal, Design::Role::secondary, "pencil");
    m_edit->setObjectName(QStringLiteral("rowEdit"));
    m_edit->setToolTip(QStringLiteral("Edit"));
    m_trash = new PlainButton({}, 12, QFont::Normal, Design::Role::secondary, "trash");
    m_trash->setObjectName(QStringLiteral("rowDelete"));
    m_trash->setToolTip(QStringLiteral("Delete"));
    hover->addWidget(m_edit);
    hover->addWidget(m_trash);
    // The request is in the model before m_open runs, so whatever that opens can already read it.
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        m_model.set(&PanelModel::State::editRequest, m_entry.id);
        if (m_open)
            m_open();
    });
    connect(m_trash, &QAbstractButton::clicked, this, [this] { setConfirmingDelete(true); });

    m_time = new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary);
    m_time->setObjectName(QStringLiteral("rowTime"));

    // The cast gives the braced list one element type, without which the loop could not deduce it.
    for (QWidget* trailing : {m_confirm, m_job, m_hoverButtons, static_cast<QWidget*>(m_time)})
        line->addWidget(trailing);
    column->addLayout(line);

    m_preview = new Preview;
    column->addWidget(m_preview);

    m_outputs = new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary);
    m_outputs->setObjectName(QStringLiteral("rowOutputs"));
    m_outputs->setWrapsAnywhere(true);
    column->addWidget(m_outputs);
}

NoteRow::~NoteRow()
{
    // Zero stands for no timer. A row deleted while it asks for confirmation takes its timer with
    // it.
    if (m_confirmTimer)
        m_scheduler.cancelTimer(m_confirmTimer);
}

void NoteRow::setEntry(const InboxEntry& entry,
    bool selected,
    bool compact,
    const std::optional<std::string>& working,
    const NoteDates& dates)
{
    // Nothing to redraw: most refreshes of a long list change one row or none.
    if (m_shown && entry == m_entry && selected == m_selected && compact == m_compact && working == m_working)
        return;
    // m_shown lets the first call through even when the arguments equal the members' defaults;
    // otherwise such a row would keep its unfilled labels.
    m_shown = true;
    m_compact = compact;
    const bool caught = entry.kind == InboxEntry::Kind::caught;
    // An entry with outputs previews the text of the first one; without outputs it previews its
    // own text.
    const std::string preview = entry.outputs.empty() ? entry.text : entry.outputs.front().text;
    m_entry = entry;
    m_selected = selected;
    m_working = working;

    m_icon->setSymbol(caught ? "tray.and.arrow.down" : "note.text");
    m_icon->setRole(caught ? Design::Role::secondary : Design::Role::yellow);
    m_title->setText(qs(caught ? "Caught · " + entry.app : entryTitle(entry)));
    m_title->setFont(Design::font(caught ? 12 : 13, caught ? QFont::Medium : QFont::DemiBold));
    m_title->setRole(caught ? Design::Role::secondary : Design::Role::primary);
    m_pin->setVisible(caught && entry.pinned);

    // Long texts are cut before they reach the label: a few lines are all it shows.
    constexpr std::size_t previewLimit = 600;
    // The limit counts bytes, so the cut can fall inside a multi-byte character and leave a broken
    // end. The last character is therefore given up whenever the text was cut: 601 plain letters
    // are cut to 600 and 599 reach the preview.
    QString shown = qs(preview.size() > previewLimit ? preview.substr(0, previewLimit) : preview);
    if (preview.size() > previewLimit)
        shown = shown.left(shown.size() - 1);
    m_preview->set(shown, compact ? 2 : 3);
    m_outputs->setVisible(!caught && !entry.outputs.empty());
    m_outputs->setText(qs(joinedLabels(entry.outputs)));
    m_time->setText(qs(dates.shortTime(entry.date)));
    m_caption->setText(working ? qs(*working) : QString());
    // Has to follow the assignment of m_working, which syncTrailing reads to decide on the
    // spinner.
    syncTrailing();
    update();
}

void NoteRow::takenOff()
{
    m_hovering = false;
    // setConfirmingDelete also cancels the timer, so none keeps running for a row out of sight.
    // The syncTrailing below is still needed when only the hover ended.
    if (m_confirmingDelete)
        setConfirmingDelete(false);
    syncTrailing();
}

QString NoteRow::previewText() const
{
    return m_preview->text();
}

QColor NoteRow::fill() const
{
    const Design::Colors& colors = Design::colors(*this);
    // Selection is tested first, so hovering over a selected row does not change its fill.
    if (m_selected)
        return Design::withOpacity(colors.accent, 0.14);
    if (m_hovering)
        return Design::withOpacity(colors.primary, 0.08);
    return colors.card;
}

// Shows exactly one of the four trailing widgets. The confirmation beats the spinner, the spinner
// beats the hover buttons, and the time is what remains. A hovered row that is being worked on
// therefore shows its spinner and offers no Edit or Delete until the work ends.
void NoteRow::syncTrailing()
{
    const bool confirming = m_confirmingDelete;
    const bool working = !confirming && m_working.has_value();
    const bool hover = !confirming && !working && m_hovering;
    m_confirm->setVisible(confirming);
    m_job->setVisible(working);
    m_hoverButtons->setVisible(hover);
    m_time->setVisible(!confirming && !working && !hover);
}

void NoteRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // Leaving the row withdraws the delete question. The timer may still be running; when it fires
    // it only clears a flag that is already false, and a new confirmation cancels it first.
    if (!hovering)
        m_confirmingDelete = false;
    syncTrailing();
    update();
}

void NoteRow::setConfirmingDelete(bool confirming)
{
    m_confirmingDelete = confirming;
    // Any earlier timer goes before a new one starts, so an old deadline cannot cut a new
    // confirmation short.
    if (m_confirmTimer) {
        m_scheduler.cancelTimer(m_confirmTimer);
        m_confirmTimer = 0;
    }
    if (confirming) {
        // The guarded pointer turns null when the row is deleted, so the callback never touches a
        // dead row.
        QPointer<NoteRow> self(this);
        m_confirmTimer = m_scheduler.schedule(confirmationTime, [self] {
            if (!self)
                return;
            // The timer is spent once it has fired; zeroing the id keeps later calls from
            // cancelling it.
            self->m_confirmTimer = 0;
            self->m_confirmingDelete = false;
            self->syncTrailing();
        });
    }
    syncTrailing();
}

void NoteRow::deleteEntry()
{
    const QUuid id = m_entry.id;
    // The model lets go of the note before the inbox drops it, so openNoteID does not name an
    // entry that is gone.
    if (m_model->openNoteID == id)
        m_model.set(&PanelModel::State::openNoteID, std::nullopt);
    setConfirmingDelete(false);
    // Comes last because NotesList deletes a row whose entry has left the inbox; nothing of this
    // row should be used after the call. While the model has no actions, the entry stays.
    if (m_model.actions())
        m_inbox.deleteEntry(id);
}

void NoteRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, fill());
}

void NoteRow::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void NoteRow::leaveEvent(QEvent*)
{
    setHovering(false);
}

void NoteRow::mousePressEvent(QMouseEvent* event)
{
    // Remembers whether the press was on the row itself with the left button; a press handled by
    // one of the child buttons does not get here.
    m_pressed = event->button() == Qt::LeftButton;
}

void NoteRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs both press and release with the left button, and the release inside the row.
    // Pressing here and letting go elsewhere opens nothing.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_open)
        m_open();
}

} // namespace tamblor
