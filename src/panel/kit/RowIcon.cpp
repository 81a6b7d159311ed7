/*
 * Paints a gradient tile and centres a white symbol on it. The setters swap the symbol or the tint
 * and ask for a repaint only when the value differs; the size is fixed at construction, so neither
 * has to involve the layout.
 */
#include "panel/kit/RowIcon.h"

#include "pill/Icons.h"

#include <QPainter>

namespace tamblor {

RowIcon::RowIcon(std::string icon, Design::Role tint, QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_tint(tint)
{
    setObjectName(QStringLiteral("rowIcon"));
    setFixedSize(side, side);
}

void RowIcon::setIcon(std::string icon)
{
    if (icon == m_icon)
        return;
    m_icon = std::move(icon);
    update();
}

void RowIcon::setTint(Design::Role tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void RowIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::tintGradient(Design::color(*this, m_tint), tile));
    painter.drawRoundedRect(tile, 6, 6);
    const double symbol = Design::symbolSide(11);
    // A symbol of side 14, for example, would start (22 - 14) / 2 = 4 in from the left and top.
    const QRectF square((side - symbol) / 2, (side - symbol) / 2, symbol, symbol);
    Icons::builtIn().draw(painter, m_icon, square, Qt::white, Design::symbolWeight(QFont::DemiBold));
}

} // namespace tamblor
