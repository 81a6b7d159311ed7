/*
 * Paints one named symbol centred in the widget, with colour and weight resolved while painting.
 * The square's side comes from the pixel size alone, which is fixed at construction, so changing
 * the symbol or role needs a repaint but no new layout.
 */
#include "panel/kit/SymbolView.h"

#include "pill/Icons.h"

#include <QPainter>

#include <cmath>

namespace tamblor {

SymbolView::SymbolView(std::string symbol, double pixelSize, QFont::Weight weight, Design::Role role, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_pixelSize(pixelSize)
    , m_weight(weight)
    , m_role(role)
{
    setObjectName(QStringLiteral("symbol"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(std::string symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = std::move(symbol);
    update();
}

void SymbolView::setRole(Design::Role role)
{
    if (role == m_role)
        return;
    m_role = role;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = int(Design::symbolSide(m_pixelSize));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = Design::symbolSide(m_pixelSize);
    // When a layout gives more room than the hint, the symbol stays in the middle: a side of 14 in
    // a width of 20 starts at 3.
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    Icons::builtIn().draw(painter, m_symbol, square, Design::color(*this, m_role), Design::symbolWeight(m_weight));
}

} // namespace tamblor
