/*
 * Turns the model's state and a moment of animation into a picture in two steps. layout() builds a
 * row of cells for the phase, lets placeRow settle their widths and has the cells write their
 * items into a PillLayout; the paint methods then draw from such layouts without asking the model
 * again. Cells are measured first and placed later, so the row's width is known before an item
 * gets its position. Items go into the layout's first group, except for the send badge, which
 * brings a group of its own to fade and scale alone. rowWidth() measures the same cells that
 * layout() places in the standard row.
 */
#include "pill/PillView.h"

#include "pill/Bars.h"
#include "pill/CompareCard.h"
#include "pill/CopiedBadge.h"
#include "pill/Icons.h"
#include "pill/NotchChrome.h"
#include "pill/NotchShape.h"
#include "pill/PillStyle.h"
#include "pill/PillSurface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tamblor {

namespace {

constexpr int rowPixels = 12;
constexpr int iconPixels = 10;
constexpr double heavy = 1.3;
constexpr double medium = 1.1;

// One piece of a row: its natural width, whether it gives way when the row is too wide (texts),
// and how it lays itself out at an x, a width and the row's vertical centre.
struct Cell {
    double width = 0;
    bool flexible = false;
    // Runs after placeRow has settled the widths, and may get less or more than the natural width.
    // It writes into out.groups.front(), so the first group must exist by then.
    std::function<void(double x, double width, double midY, PillLayout& out)> lay;
};

// Centres the box from ascent to descent on midY, not the letters alone. With an ascent of 12 and
// a descent of 4, midY 20 gives the baseline 24 and a box from 12 to 28.
double baselineFor(const QFont& font, double midY)
{
    return midY + (PillStyle::ascent(font) - PillStyle::descent(font)) / 2;
}

Cell symbolCell(std::string name, QColor color, int pixels, double weight)
{
    const double side = PillStyle::symbolSide(pixels);
    return {side, false, [=](double x, double, double midY, PillLayout& out) {
                out.groups.front().items.emplace_back(
                    PillLayout::Symbol{QRectF(x, midY - side / 2, side, side), name, color, weight});
            }};
}

Cell barsCell(Bars bars)
{
    // Read before the lambda below moves the bars away.
    const double width = bars.width();
    return {width, false, [bars = std::move(bars)](double x, double, double midY, PillLayout& out) {
                bars.place(x, midY, out.groups.front().items);
            }};
}

// One line of text cut at the end when it must give way; at most `maxWidth` wide.
Cell textCell(QString text, QFont font, QColor color, bool tabularDigits = false, double maxWidth = 1e9)
{
    // The full width is kept beside the capped one: a text longer than maxWidth gets a cell
    // narrower than itself, and so is cut even in a row with room to spare.
    const double natural = PillStyle::width(text, font, tabularDigits);
    return {std::min(natural, maxWidth), true, [=](double x, double width, double midY, PillLayout& out) {
                QString shown = text;
                double shownWidth = natural;
                // The 0.01 absorbs rounding from placeRow's sums, which could otherwise put an
                // ellipsis on a text that fits.
                if (natural > width + 0.01) {
                    shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
                    // The cut text is usually a little narrower than the cell, so its own width is
                    // measured for the item.
                    shownWidth = PillStyle::width(shown, font, tabularDigits);
                }
                out.groups.front().items.emplace_back(PillLayout::Text{
                    QPointF(x, baselineFor(font, midY)), shown, font, color, tabularDigits, shownWidth});
            }};
}

// The closure holds the model by reference, so the cell must be placed while the model is alive
// and unchanged. layout() does both in one call; do not keep such cells for a later frame.
Cell copiedCell(const PillModel& model)
{
    const CopiedBadge badge{model};
    const QSizeF size = badge.size();
    return {size.width(), false, [&model, size](double x, double, double midY, PillLayout& out) {
                CopiedBadge{model}.place(QPointF(x, midY - size.height() / 2), out.groups.front().items);
            }};
}

// Takes the badge's full width whatever the opacity, so the row does not change size while the
// badge grows in. At 0.5 it is drawn half size and half transparent around its own centre.
Cell sendCell(double opacity)
{
    const QSizeF size = SendBadge::size();
    return {size.width(), false, [size, opacity](double x, double, double midY, PillLayout& out) {
                PillLayout::Group group;
                const QPointF topLeft(x, midY - size.height() / 2);
                SendBadge::place(topLeft, group.items);
                group.opacity = opacity;
                group.scale = opacity;
                group.centre = QRectF(topLeft, size).center();
                // This can move the groups in memory, which is why the other cells look up
                // groups.front() when they are placed instead of holding a reference across cells.
                out.groups.push_back(std::move(group));
            }};
}

constexpr double cellSpacing = 8;
constexpr double rowPadding = 12;

// The width the cells take side by side with `padding` at both ends.
double naturalWidth(const std::vector<Cell>& cells, double padding)
{
    // Cells of 12, 40 and 60 with a padding of 12 need 24 + 112 + 2 * 8 = 152. No cells leave just
    // the two paddings.
    double natural = 2 * padding;
    for (const Cell& cell : cells)
        natural += cell.width;
    if (!cells.empty())
        natural += cellSpacing * double(cells.size() - 1);
    return natural;
}

// Places the cells in a row `height` high with `padding` at both ends, centred in `frame`: as
// wide as its content (at most the frame), or exactly `fixedWidth` with the flexible cell taking
// what is left. Returns the row's rectangle.
QRectF placeRow(std::vector<Cell>& cells,
    const QRectF& frame,
    double padding,
    double height,
    std::optional<double> fixedWidth,
    PillLayout& out)
{
    const double spacing = cellSpacing;
    const double natural = naturalWidth(cells, padding);
    const double width = fixedWidth.value_or(std::min(natural, frame.width()));
    // Negative when the cells need more than the row has, positive when a fixed width leaves room
    // over.
    double slack = width - natural;
    if (slack > 0 && !fixedWidth)
        slack = 0;
    for (Cell& cell : cells) {
        // The first flexible cell takes the whole difference, and a later one only what is left
        // once the first has shrunk to zero. With a slack of -40, a text of 30 goes to 0 and
        // passes -10 on. Fixed cells keep their width.
        if (cell.flexible && slack != 0) {
            const double next = std::max(0.0, cell.width + slack);
            slack -= next - cell.width;
            cell.width = next;
        }
    }
    const QRectF row(frame.center().x() - width / 2, frame.center().y() - height / 2, width, height);
    double x = row.left() + padding;
    for (Cell& cell : cells) {
        cell.lay(x, cell.width, row.center().y(), out);
        x += cell.width + spacing;
    }
    return row;
}

// Hands-free recording shows its time from the start, other modes only from ten seconds on.
bool showsTime(const PillModel& model, RecordingMode mode)
{
    return mode == RecordingMode::handsFree || model.elapsed() >= 10;
}

// A note outranks an edit, and both outrank the recording mode. The transcribing row asks too:
// there is no Listening phase then, so plain dictation gets red even if it was recorded
// hands-free. liveIcon() follows the same order, so the two must change together.
QColor liveColor(const PillModel& model)
{
    if (model.isNote())
        return PillStyle::note(model);
    if (model.isEdit())
        return PillStyle::purple();
    const auto* listening = std::get_if<PillModel::Listening>(&model.phase());
    return listening && listening->mode == RecordingMode::handsFree ? PillStyle::cyan() : PillStyle::red();
}

std::string liveIcon(const PillModel& model)
{
    if (model.isNote())
        return "note.text";
    if (model.isEdit())
        return "pencil";
    const auto* listening = std::get_if<PillModel::Listening>(&model.phase());
    return listening && listening->mode == RecordingMode::handsFree ? "lock.fill" : "mic.fill";
}

std::vector<float> allLevels(const PillMotion& motion)
{
    return {motion.levels.begin(), motion.levels.end()};
}

// The standard row's cells for the phase (the first matching row wins while listening).
std::vector<Cell> contentCells(const PillModel& model, const PillMotion& motion)
{
    // The Hidden and Compare phases match no branch below and return an empty list; layout() then
    // draws no row, and rowWidth() gives just the padding.
    std::vector<Cell> cells;
    const QFont row = PillStyle::font(rowPixels, QFont::Medium);
    const QString time = PillStyle::timeLabel(model.elapsed());
    const PillModel::Phase& phase = model.phase();
    if (const auto* listening = std::get_if<PillModel::Listening>(&phase)) {
        // Passed to the muted, note, edit and plain rows alike, so all four change from words to a
        // running time at the same moment.
        const bool timed = showsTime(model, listening->mode);
        // Tested first, so muting hides the note and edit rows, and with them their colours and
        // the warning colour of the time.
        if (model.isMuted()) {
            cells.push_back(symbolCell("mic.slash.fill", PillStyle::dim(model), iconPixels, heavy));
            cells.push_back(barsCell(Bars{allLevels(motion), PillStyle::grey(), true}));
            cells.push_back(textCell(
                timed ? QStringLiteral("Muted · ") + time : QStringLiteral("Muted"), row, PillStyle::dim(model), true));
        } else if (model.isNote()) {
            cells.push_back(symbolCell("note.text", PillStyle::note(model), iconPixels, heavy));
            cells.push_back(barsCell(Bars{allLevels(motion), PillStyle::note(model), true}));
            if (timed) {
                const QString lead = model.isAppending() ? QStringLiteral("Adding · ") : QStringLiteral("Note · ");
                cells.push_back(textCell(lead + time, row, PillStyle::time(model), true));
            } else {
                cells.push_back(
                    textCell(model.isAppending() ? QStringLiteral("Adding to note") : QStringLiteral("Note"), row,
                        PillStyle::soft(model)));
            }
        } else if (model.isEdit()) {
            cells.push_back(symbolCell("pencil", PillStyle::purple(), iconPixels, heavy));
            cells.push_back(barsCell(Bars{allLevels(motion), PillStyle::purple(), true}));
            cells.push_back(timed ? textCell(QStringLiteral("Edit · ") + time, row, PillStyle::time(model), true)
                                  : textCell(QStringLiteral("Edit selection"), row, PillStyle::soft(model)));
        } else {
            const bool handsFree = listening->mode == RecordingMode::handsFree;
            const QColor color = handsFree ? PillStyle::cyan() : PillStyle::red();
            cells.push_back(symbolCell(handsFree ? "lock.fill" : "mic.fill", color, iconPixels, heavy));
            cells.push_back(barsCell(Bars{allLevels(motion), color, true}));
            cells.push_back(timed ? textCell(time, row, PillStyle::time(model), true)
                                  : textCell(QStringLiteral("Listening"), row, PillStyle::soft(model)));
            // In this row the badge belongs to plain dictation alone: the muted, note and edit
            // branches leave it out even when copiedCount() is above zero.
            if (model.copiedCount() >= 1)
                cells.push_back(copiedCell(model));
        }
    } else if (const auto* transcribing = std::get_if<PillModel::Transcribing>(&phase)) {
        cells.push_back(symbolCell(liveIcon(model), liveColor(model), iconPixels, heavy));
        // The bars follow the animation clock here, as no levels come in while transcribing. The
        // same motion.time gives the same picture.
        cells.push_back(barsCell(ThinkingBars{14, PillStyle::dim(model)}.at(motion.time)));
        if (model.isEdit() && model.detail()) {
            // The detail can be of any length, so its cell is capped at 200 points and the row
            // stays compact.
            cells.push_back(textCell(QStringLiteral("Editing: ") + QString::fromStdString(*model.detail()), row,
                PillStyle::soft(model), false, 200));
        } else {
            // The first match wins: a named key comes before the keyboard, and waiting for either
            // hides whether a note or an edit is being worked on.
            const QString caption = !transcribing->waitingForKey.empty()
                ? QStringLiteral("Waiting for ") + QString::fromStdString(transcribing->waitingForKey)
                : transcribing->waitingForKeyboard ? QStringLiteral("Waiting for keyboard")
                : model.isNote()                   ? QStringLiteral("Saving note")
                : model.isEdit()                   ? QStringLiteral("Editing\u2026")
                                                   : QStringLiteral("Transcribing");
            cells.push_back(textCell(caption, row, PillStyle::soft(model)));
        }
        // Testing the animated value as well keeps the cell in the row after the send is disarmed,
        // until the badge has faded to zero. Testing sendArmed() alone would make it vanish at
        // once.
        if (model.sendArmed() || motion.sendBadge > 0)
            cells.push_back(sendCell(motion.sendBadge));
    } else if (const auto* message = std::get_if<PillModel::Message>(&phase)) {
        if (message->isError)
            cells.push_back(symbolCell("exclamationmark.triangle.fill", PillStyle::orange(), rowPixels, medium));
        else
            cells.push_back(symbolCell("xmark.circle.fill", PillStyle::dim(model), rowPixels, medium));
        cells.push_back(textCell(QString::fromStdString(message->text), row, PillStyle::text(model)));
    } else if (const auto* notice = std::get_if<PillModel::Notice>(&phase)) {
        cells.push_back(symbolCell(notice->icon, PillStyle::green(), rowPixels, medium));
        cells.push_back(textCell(QString::fromStdString(notice->text), row, PillStyle::text(model)));
    }
    return cells;
}

// The live words: the last nine, the newest in the new-word colour (or as a chip), the earlier
// ones before it, cut at the head so that the newest stay visible.
Cell captionCell(const PillModel& model)
{
    const auto& words = model.liveWords();
    // With 12 words this starts at index 3: words 3 to 10 make up the earlier text and word 11 is
    // the newest.
    const std::size_t first = words.size() > 9 ? words.size() - 9 : 0;
    QString earlier;
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty list.
    for (std::size_t i = first; i + 1 < words.size(); ++i) {
        if (!earlier.isEmpty())
            earlier += ' ';
        earlier += QString::fromStdString(words[i]);
    }
    const QString newest = words.empty() ? QString() : QString::fromStdString(words.back());
    const QFont font = PillStyle::font(14, QFont::Medium);
    const bool chip = model.usesChip();
    const QColor earlierColor = chip ? PillStyle::text(model) : QColor(Qt::white);
    // Asks for no width of its own but is flexible, so in the fixed live row it receives what the
    // other cells leave. The words are copied into the closure; the model is not needed when it
    // runs.
    return {0, true, [=](double x, double width, double midY, PillLayout& out) {
                auto& items = out.groups.front().items;
                const QFontMetricsF metrics(font);
                const double baseline = baselineFor(font, midY);
                const auto text = [&](const QString& shown, double at, const QColor& color) {
                    items.emplace_back(PillLayout::Text{
                        QPointF(at, baseline), shown, font, color, false, PillStyle::width(shown, font)});
                };
                if (chip) {
                    const double chipWidth = PillStyle::width(newest, font) + 8;
                    // The chip is reserved before the earlier words get anything: in a width of
                    // 200 a newest word of 42 makes a chip of 50, and 146 remain after the gap of
                    // 4. With no room left the chip starts at x.
                    const double room = width - chipWidth - 4;
                    double at = x;
                    if (!earlier.isEmpty() && room > 0) {
                        const QString shown = metrics.elidedText(earlier, Qt::ElideLeft, room);
                        text(shown, at, earlierColor);
                        at += PillStyle::width(shown, font) + 4;
                    }
                    const double height = PillStyle::lineHeight(font) + 2;
                    // Items are painted in list order, so the fill has to come before its word or
                    // it would cover it.
                    items.emplace_back(
                        PillLayout::Fill{QRectF(at, midY - height / 2, chipWidth, height), 4, PillStyle::newWord()});
                    text(newest, at + 4, Qt::black);
                    return;
                }
                const double newestWidth = PillStyle::width(newest, font);
                // A newest word that fills the cell pushes out the earlier ones and is itself cut
                // at the head, leaving its end visible.
                if (newestWidth >= width) {
                    text(metrics.elidedText(newest, Qt::ElideLeft, width), x, PillStyle::newWord());
                    return;
                }
                double at = x;
                if (!earlier.isEmpty()) {
                    // The joining space is part of the measured text, so the gap before the newest
                    // word counts towards the room and the two cannot overlap.
                    const QString shown = metrics.elidedText(earlier + ' ', Qt::ElideLeft, width - newestWidth);
                    text(shown, at, earlierColor);
                    at += PillStyle::width(shown, font);
                }
                text(newest, at, PillStyle::newWord());
            }};
}

std::vector<Cell> liveCells(const PillModel& model, const PillMotion& motion)
{
    std::vector<Cell> cells;
    const QColor color = liveColor(model);
    cells.push_back(symbolCell(liveIcon(model), color, iconPixels, heavy));
    // The live row shows just the last six levels to leave width for the words. motion.levels must
    // hold at least six, or the range would start before its beginning.
    cells.push_back(barsCell(Bars{{motion.levels.end() - 6, motion.levels.end()}, color, true}));
    cells.push_back(captionCell(model));
    if (model.copiedCount() >= 1)
        cells.push_back(copiedCell(model));
    const auto* listening = std::get_if<PillModel::Listening>(&model.phase());
    if (listening && showsTime(model, listening->mode)) {
        const Cell time = textCell(
            PillStyle::timeLabel(model.elapsed()), PillStyle::font(11, QFont::Medium), PillStyle::time(model), true);
        // The text cell is wrapped again as a fixed one, so the time is never shortened: the
        // caption is the live row's one flexible cell and takes up all changes in width.
        cells.push_back({time.width, false, time.lay});
    }
    return cells;
}

} // namespace

// The state an animation comes to rest in: levels as the model has them, badge and notch fully in
// or out. rowWidth() measures with it, so a half-finished animation has no effect on the size.
PillMotion PillMotion::settled(const PillModel& model, double time)
{
    PillMotion motion;
    motion.levels = model.levels();
    motion.sendBadge = model.sendArmed() ? 1 : 0;
    motion.notchShape = model.notchShape();
    motion.notchOpacity = std::holds_alternative<PillModel::Hidden>(model.phase()) ? 0 : 1;
    motion.time = time;
    return motion;
}

// Measures the standard row even if the live row or the compare card is showing, and sets no upper
// limit; a caller that needs one must apply it. placeRow cuts the text to the frame when drawing.
double PillView::rowWidth(const PillModel& model)
{
    return naturalWidth(contentCells(model, PillMotion::settled(model)), rowPadding);
}

PillView::PillView(const PillModel& model, Icons& icons)
    : m_model(model)
    , m_icons(icons)
{
}

// Reads the model and changes nothing, so it can be called for any window size and moment. The
// backdrop is set before the early return: a hidden pill still has to deliver it while the notch
// fades out.
PillLayout PillView::layout(QSizeF window, const PillMotion& motion) const
{
    PillLayout out;
    out.window = window;
    const bool hidden = std::holds_alternative<PillModel::Hidden>(m_model.phase());
    const NotchChrome chrome{m_model.notch(), motion.notchShape, !hidden};
    out.backdrop = chrome.backdrop(window, motion.notchOpacity);
    if (hidden)
        return out;
    const QRectF frame = chrome.contentRect(window);
    const std::string look = m_model.notch() ? "none" : m_model.look();
    // Needed before anything is placed, since cells and the card write to groups.front().
    out.groups.emplace_back();

    if (const auto* compare = std::get_if<PillModel::Compare>(&m_model.phase())) {
        const CompareCard card{m_model, compare->title, compare->icon, compare->before, compare->after};
        const QSizeF size = card.size();
        const QRectF rect(
            frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(), size.height());
        card.place(rect.topLeft(), out.groups.front().items);
        out.surface = PillLayout::Surface{rect, PillLayout::Shape::card, look, m_model.hasGlassEffects};
        return out;
    }
    if (m_model.showsLive()) {
        std::vector<Cell> cells = liveCells(m_model, motion);
        // Half of 412 by 34 on each side of the centre. In a window of liveSize, 420 by 44, this
        // leaves 4 points at the sides and 5 above and below.
        const QRectF live(frame.center().x() - 206, frame.center().y() - 17, 412, 34);
        // The fixed width holds the row still while words come and go; only the caption inside it
        // changes.
        const QRectF row = placeRow(cells, live, 14, 34, 412, out);
        out.surface = PillLayout::Surface{row, PillLayout::Shape::capsule, look, m_model.hasGlassEffects};
        return out;
    }
    std::vector<Cell> cells = contentCells(m_model, motion);
    if (cells.empty())
        return out;
    // Without a fixed width the row closes around its cells and shrinks its text only when the
    // frame is narrower. In a frame of 260, cells that need 300 cost the text 40.
    const QRectF row = placeRow(cells, frame, rowPadding, 30, std::nullopt, out);
    out.surface = PillLayout::Surface{row, PillLayout::Shape::capsule, look, m_model.hasGlassEffects};
    return out;
}

// Draws from back to front: backdrop, surface, content. Opacities are multiplied with the one the
// painter arrives with and set back afterwards, which paintChange relies on to fade a whole
// layout.
void PillView::paint(QPainter& painter, const PillLayout& layout, bool opaque) const
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const double opacity = painter.opacity();
    if (layout.backdrop && layout.backdrop->opacity > 0) {
        painter.setOpacity(opacity * layout.backdrop->opacity);
        painter.fillPath(NotchShape{layout.backdrop->radius}.path(layout.backdrop->rect), Qt::black);
        painter.setOpacity(opacity);
    }
    if (layout.surface) {
        PillSurface{layout.surface->look}.paint(
            painter, layout.surface->rect, layout.surface->shape, layout.surface->hasGlassEffects, opaque);
    }
    paintGroups(painter, layout, 1);
}

// Changes one layout into another. If both have a surface of the same shape and look, a single
// surface glides between the two rectangles while the contents cross-fade; otherwise the two
// complete pictures cross-fade. Fading equal surfaces would let the background show halfway: two
// at 0.84 drawn at half opacity cover only 1 - 0.58 * 0.58, about 0.66.
void PillView::paintChange(QPainter& painter,
    const PillLayout& from,
    const PillLayout& to,
    double progress,
    bool opaque) const
{
    // A value outside the range would give opacities beyond 0 to 1 and carry the gliding edges
    // past their target.
    progress = std::clamp(progress, 0.0, 1.0);
    const bool glide = from.surface && to.surface && from.surface->shape == to.surface->shape
        && from.surface->look == to.surface->look;
    if (!glide) {
        const double opacity = painter.opacity();
        painter.setOpacity(opacity * (1 - progress));
        paint(painter, from, opaque);
        painter.setOpacity(opacity * progress);
        paint(painter, to, opaque);
        painter.setOpacity(opacity);
        return;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // While gliding, the backdrop is taken from the new layout alone and is not weighted by
    // progress.
    if (to.backdrop && to.backdrop->opacity > 0) {
        const double opacity = painter.opacity();
        painter.setOpacity(opacity * to.backdrop->opacity);
        painter.fillPath(NotchShape{to.backdrop->radius}.path(to.backdrop->rect), Qt::black);
        painter.setOpacity(opacity);
    }
    const QRectF& a = from.surface->rect;
    const QRectF& b = to.surface->rect;
    // Edges are mixed one by one, so position and size change together: a left edge going from 100
    // to 60 is at 90 when progress is 0.25.
    const auto mix = [progress](double x, double y) { return x + (y - x) * progress; };
    const QRectF rect(QPointF(mix(a.left(), b.left()), mix(a.top(), b.top())),
        QPointF(mix(a.right(), b.right()), mix(a.bottom(), b.bottom())));
    PillSurface{to.surface->look}.paint(painter, rect, to.surface->shape, to.surface->hasGlassEffects, opaque);
    // Both contents stay at their own layout's positions and only exchange opacity, the new one on
    // top.
    paintGroups(painter, from, 1 - progress);
    paintGroups(painter, to, progress);
}

void PillView::paintGroups(QPainter& painter, const PillLayout& layout, double opacity) const
{
    const double base = painter.opacity();
    for (const PillLayout::Group& group : layout.groups) {
        // Also keeps out the send badge at zero, whose scale is zero as well and would flatten the
        // painter's transform.
        if (group.opacity * opacity <= 0)
            continue;
        painter.save();
        painter.setOpacity(base * opacity * group.opacity);
        if (group.scale != 1) {
            // Moves the centre to the origin and back, so the scaling leaves it in place. Around
            // (50, 20) at 0.5, a point at (60, 20) lands on (55, 20).
            painter.translate(group.centre);
            painter.scale(group.scale, group.scale);
            painter.translate(-group.centre);
        }
        for (const PillLayout::Item& item : group.items) {
            if (const auto* symbol = std::get_if<PillLayout::Symbol>(&item)) {
                m_icons.draw(painter, symbol->name, symbol->rect, symbol->color, symbol->weight);
            } else if (const auto* text = std::get_if<PillLayout::Text>(&item)) {
                painter.setFont(text->font);
                painter.setPen(text->color);
                if (!text->tabularDigits) {
                    painter.drawText(text->baseline, text->text);
                    // Goes on to the next item of the same group, so the restore() at the group's
                    // end still runs.
                    continue;
                }
                // Digits in cells of the widest digit, so a running time does not jitter.
                const QFontMetricsF metrics(text->font);
                // A lone digit measured with tabular digits gives the cell itself, the same one
                // the layout counted with.
                const double cell = PillStyle::width(QStringLiteral("0"), text->font, true);
                double x = text->baseline.x();
                for (const QChar c : text->text) {
                    const double advance = metrics.horizontalAdvance(c);
                    const double width = c.isDigit() ? cell : advance;
                    // Centres a digit in its cell: an advance of 6 in a cell of 8 shifts it by 1.
                    // Other characters have no spare width and stay where they are.
                    painter.drawText(QPointF(x + (width - advance) / 2, text->baseline.y()), QString(c));
                    x += width;
                }
            } else if (const auto* capsule = std::get_if<PillLayout::Capsule>(&item)) {
                const double radius = std::min(capsule->rect.width(), capsule->rect.height()) / 2;
                QPainterPath path;
                path.addRoundedRect(capsule->rect, radius, radius);
                painter.fillPath(path, capsule->color);
            } else if (const auto* fill = std::get_if<PillLayout::Fill>(&item)) {
                QPainterPath path;
                path.addRoundedRect(fill->rect, fill->radius, fill->radius);
                painter.fillPath(path, fill->color);
            }
        }
        painter.restore();
    }
}

// Paints the settled state without a window, through the same layout() and paint() as on screen.
QImage PillView::snapshot(QSizeF window, double scale, bool opaque) const
{
    // Rounded up so that a fractional scale does not lose the last row or column: 111 points at
    // 1.25 need 138.75 pixels and get 139.
    QImage image(int(std::ceil(window.width() * scale)), int(std::ceil(window.height() * scale)),
        QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in points like the layout; it has to be set before painting begins.
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and the pill leaves the corners around it unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, layout(window, PillMotion::settled(m_model)), opaque);
    return image;
}

} // namespace tamblor
