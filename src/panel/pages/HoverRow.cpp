/*
 * Sizes and paints a clickable row from its layout and two flags. Entering or leaving flips the
 * hover flag, tells the subclass through hoverChanged() and requests a repaint, where the fill is
 * chosen.
 */
#include "panel/pages/HoverRow.h"

#include "panel/Design.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace tamblor {

HoverRow::HoverRow(double radius, QWidget* parent)
    : QAbstractButton(parent)
    , m_radius(radius)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

void HoverRow::setSelectedLook(bool selected)
{
    m_selected = selected;
    update();
}

QSize HoverRow::sizeHint() const
{
    // A row without a layout still gets a usable size, 100 by 40.
    return layout() ? layout()->sizeHint() : QSize(100, 40);
}

QSize HoverRow::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void HoverRow::paintEvent(QPaintEvent*)
{
    const Design::Colors& colors = Design::colors(*this);
    QColor fill = Qt::transparent;
    // Selection is tested first, so a selected row keeps its accent fill under the pointer.
    if (m_selected)
        fill = Design::withOpacity(colors.accent, 0.12);
    else if (m_hovering && isEnabled())
        fill = colors.card;
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, fill);
}

void HoverRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Set before hoverChanged(), so an override that asks hovering() gets the new value.
    m_hovering = true;
    hoverChanged();
    update();
}

void HoverRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    hoverChanged();
    update();
}

} // namespace tamblor
