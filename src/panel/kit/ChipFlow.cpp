#include "panel/kit/ChipFlow.h"

#include "panel/Design.h"
#include "panel/kit/Chip.h"
#include "panel/kit/ChipFlowAccessible.h"
#include "panel/kit/FlowLayout.h"
#include "pill/Icons.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tamblor {

namespace {

const char* const removeSymbol = "xmark";
// A QLabel's own alignment, which its size and its drawing of plain text follow.
constexpr int labelAlignment = int(Qt::AlignLeft) | int(Qt::AlignVCenter) | int(Qt::TextExpandTabs);

} // namespace

ChipFlow::ChipFlow(double spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    ChipFlowAccessible::install();
    setObjectName(QStringLiteral("chipFlow"));
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const int side = int(std::ceil(Design::symbolSide(Chip::removePixelSize)));
    m_removeSize = QSize(side, side);
}

ChipFlow::~ChipFlow()
{
    dropAccessibleChips();
}

void ChipFlow::setTexts(const QStringList& texts)
{
    if (texts == m_texts)
        return;
    // Measurements of texts that went are dropped; the others stay.
    QHash<QString, QSize> kept;
    kept.reserve(texts.size());
    for (const QString& text : texts) {
        if (const auto found = m_textSizes.constFind(text); found != m_textSizes.cend())
            kept.insert(text, *found);
    }
    m_textSizes = std::move(kept);
    m_texts = texts;
    m_sizesValid = false;
    m_originsWidth = -1;
    m_pressed = -1;
    m_down = -1;
    m_focused = std::clamp(m_focused, 0, std::max(0, count() - 1));
    dropAccessibleChips();
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
    updateGeometry();
    update();
}

QSize ChipFlow::textSize(int index) const
{
    const QString& text = m_texts[index];
    if (const auto found = m_textSizes.constFind(text); found != m_textSizes.cend())
        return *found;
    // What a TextLabel of this text asks for: QLabel's size of plain text, one line.
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags
        = QStyle::visualAlignment(direction, QFlag(labelAlignment)).toInt() & ~int(Qt::AlignVCenter | Qt::AlignHCenter);
    const QSize size = QFontMetrics(m_textFont).boundingRect(0, 0, 2000, 2000, flags, text).size();
    m_textSizes.insert(text, size);
    return size;
}

const std::vector<QSizeF>& ChipFlow::sizes() const
{
    if (m_sizesValid)
        return m_sizes;
    m_textFont = Design::font(Chip::textPixelSize).resolve(font());
    m_sizes.clear();
    m_sizes.reserve(std::size_t(count()));
    m_textSizes.reserve(count());
    for (int i = 0; i < count(); ++i)
        m_sizes.emplace_back(Chip::sizeFor(textSize(i), m_removeSize));
    m_sizesValid = true;
    return m_sizes;
}

const std::vector<QPoint>& ChipFlow::origins() const
{
    if (m_originsWidth == width() && m_sizesValid)
        return m_origins;
    const std::vector<QSizeF>& chips = sizes();
    const std::vector<QPointF> placed = FlowLayout::arrange(chips, QRectF(rect()), m_spacing);
    m_origins.clear();
    m_origins.reserve(placed.size());
    for (const QPointF& origin : placed)
        m_origins.push_back(origin.toPoint());
    m_originsWidth = width();
    return m_origins;
}

QRect ChipFlow::chipRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return {origins()[std::size_t(index)], sizes()[std::size_t(index)].toSize()};
}

QRect ChipFlow::removeRect(int index) const
{
    const QRect chip = chipRect(index);
    if (chip.isNull())
        return {};
    return Chip::removeRect(textSize(index), m_removeSize, chip.height()).translated(chip.topLeft());
}

int ChipFlow::removeButtonAt(QPoint point) const
{
    const std::vector<QPoint>& placed = origins();
    for (int i = 0; i < count(); ++i) {
        // Chips come line by line: once one starts below the point, so do all after it.
        if (placed[std::size_t(i)].y() > point.y())
            break;
        if (removeRect(i).contains(point))
            return i;
    }
    return -1;
}

void ChipFlow::focusChip(int index)
{
    if (index < 0 || index >= count())
        return;
    if (hasFocus()) {
        setFocusedChip(index);
        return;
    }
    m_focused = index;
    setFocus(Qt::OtherFocusReason);
}

void ChipFlow::clickRemove(int index)
{
    if (index < 0 || index >= count())
        return;
    // The owner may hand over new chips from here.
    emit removeClicked(index);
}

QSize ChipFlow::sizeHint() const
{
    const QSizeF size = FlowLayout::measure(sizes(), std::nullopt, m_spacing);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

int ChipFlow::heightForWidth(int width) const
{
    return int(std::ceil(FlowLayout::measure(sizes(), double(width), m_spacing).height()));
}

QVariant ChipFlow::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle && m_focused < count())
        return removeRect(m_focused);
    return QWidget::inputMethodQuery(query);
}

bool ChipFlow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = removeButtonAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), tr("Remove"), this, removeRect(index));
        return true;
    }
    return QWidget::event(event);
}

void ChipFlow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetMeasurements();
        updateGeometry();
    }
}

void ChipFlow::forgetMeasurements()
{
    m_textSizes.clear();
    m_sizesValid = false;
    m_originsWidth = -1;
}

void ChipFlow::resizeEvent(QResizeEvent*)
{
    m_originsWidth = -1;
}

void ChipFlow::paintEvent(QPaintEvent* event)
{
    const QRect area = event->rect();
    const std::vector<QPoint>& placed = origins();
    const std::vector<QSizeF>& chips = sizes();
    const QColor accent = Design::color(*this, Design::Role::accent);
    const QColor textColor = Design::color(*this, Design::Role::primary);
    const QColor removeColor = Design::color(*this, Design::Role::secondary);
    const double removeWeight = Design::symbolWeight(QFont::Bold);
    QPainter painter(this);
    painter.setFont(m_textFont);
    for (int i = 0; i < count(); ++i) {
        const QRect chip(placed[std::size_t(i)], chips[std::size_t(i)].toSize());
        if (chip.top() > area.bottom())
            break;
        if (!chip.intersects(area))
            continue;
        painter.save();
        painter.translate(chip.topLeft());
        Chip::drawCapsule(painter, QRectF(QPointF(), QSizeF(chip.size())), accent);

        // The text as its TextLabel draws it.
        const QString& text = m_texts[i];
        const QSize textSize = this->textSize(i);
        const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags = QStyle::visualAlignment(direction, QFlag(labelAlignment)).toInt()
            | int(direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        // Clipped to the label's rectangle, as the label's own painting is: a glyph that reaches
        // past its advance (the hook of a "J") is cut the same way.
        const QRect label = Chip::textRect(textSize, chip.height());
        painter.setClipRect(label);
        painter.setPen(textColor);
        painter.drawText(label, flags, text);

        // The remove button as its PlainButton draws it.
        const QRect remove = Chip::removeRect(textSize, m_removeSize, chip.height());
        painter.translate(remove.topLeft());
        painter.setClipRect(QRect(QPoint(), remove.size()));
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = Design::symbolSide(Chip::removePixelSize);
        const QRectF symbol((remove.width() - side) / 2, (remove.height() - side) / 2, side, side);
        Icons::builtIn().draw(painter, removeSymbol, symbol,
            m_down == i ? Design::withOpacity(removeColor, 0.6) : removeColor, removeWeight);
        if (focusedChip() == i) {
            painter.setPen(QPen(Design::withOpacity(accent, 0.5), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(QPointF(), QSizeF(remove.size())).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        painter.restore();
    }
}

void ChipFlow::setDown(int index)
{
    if (index == m_down)
        return;
    const QRect before = removeRect(m_down);
    m_down = index;
    update(before);
    update(removeRect(m_down));
}

void ChipFlow::mousePressEvent(QMouseEvent* event)
{
    const int index = event->button() == Qt::LeftButton ? removeButtonAt(event->position().toPoint()) : -1;
    if (index < 0) {
        event->ignore();
        return;
    }
    m_pressed = index;
    m_pressedByKey = false;
    setDown(index);
}

void ChipFlow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_pressed >= 0 && !m_pressedByKey)
        setDown(removeRect(m_pressed).contains(point) ? m_pressed : -1);
    if (removeButtonAt(point) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    event->ignore();
}

void ChipFlow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressed < 0 || m_pressedByKey) {
        event->ignore();
        return;
    }
    const int index = m_pressed;
    const bool inside = removeRect(index).contains(event->position().toPoint());
    m_pressed = -1;
    setDown(-1);
    if (inside)
        clickRemove(index);
}

void ChipFlow::leaveEvent(QEvent* event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}

void ChipFlow::keyPressEvent(QKeyEvent* event)
{
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
    if (!press || m_focused >= count() || (m_pressed >= 0 && !m_pressedByKey)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat()) {
        m_pressed = m_focused;
        m_pressedByKey = true;
        setDown(m_focused);
    }
}

void ChipFlow::keyReleaseEvent(QKeyEvent* event)
{
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
    if (!press || !m_pressedByKey || m_pressed < 0) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (event->isAutoRepeat())
        return;
    const int index = m_pressed;
    m_pressed = -1;
    m_pressedByKey = false;
    setDown(-1);
    clickRemove(index);
}

void ChipFlow::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason)
        m_focused = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        m_focused = std::max(0, count() - 1);
    m_focused = std::clamp(m_focused, 0, std::max(0, count() - 1));
    update(removeRect(m_focused));
    revealFocusedChip();
    tellFocus();
}

void ChipFlow::focusOutEvent(QFocusEvent*)
{
    if (m_pressedByKey) {
        m_pressed = -1;
        m_pressedByKey = false;
        setDown(-1);
    }
    update(removeRect(m_focused));
}

bool ChipFlow::focusNextPrevChild(bool next)
{
    const int target = m_focused + (next ? 1 : -1);
    if (hasFocus() && target >= 0 && target < count() && m_pressed < 0) {
        setFocusedChip(target);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ChipFlow::setFocusedChip(int index)
{
    const QRect before = removeRect(m_focused);
    m_focused = index;
    update(before);
    update(removeRect(m_focused));
    revealFocusedChip();
    tellFocus();
}

void ChipFlow::tellFocus()
{
    if (!QAccessible::isActive())
        return;
    if (QAccessibleInterface* chip = accessibleChip(m_focused)) {
        QAccessibleEvent focused(chip, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void ChipFlow::revealFocusedChip()
{
    // Inside a scrolling column the focused button scrolls into view, as a focused widget would.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        const QRect chip = chipRect(m_focused);
        if (chip.isNull())
            return;
        const QPoint centre = mapTo(area->widget(), chip.center());
        area->ensureVisible(centre.x(), centre.y(), chip.width() / 2 + 4, chip.height() / 2 + 4);
        return;
    }
}

QAccessibleInterface* ChipFlow::accessibleChip(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    if (m_accessibleChips.size() != std::size_t(count()))
        m_accessibleChips.assign(std::size_t(count()), 0);
    QAccessible::Id& id = m_accessibleChips[std::size_t(index)];
    if (id == 0)
        id = QAccessible::registerAccessibleInterface(ChipFlowAccessible::makeChip(const_cast<ChipFlow*>(this), index));
    return QAccessible::accessibleInterface(id);
}

void ChipFlow::dropAccessibleChips()
{
    for (const QAccessible::Id id : m_accessibleChips) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    }
    m_accessibleChips.clear();
}

} // namespace tamblor
