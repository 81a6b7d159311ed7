/*
 * Paints an optional symbol and text as one centred run, in a colour looked up from the role at
 * paint time, and reports the room that run needs as its size. The setters here store a value and
 * schedule a repaint; those that can change the width also tell the layout. Measuring in sizeHint
 * and painting use the same formula, so a change to one must be made in the other.
 */
#include "panel/kit/PlainButton.h"

#include "pill/Icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamblor {

namespace {

constexpr double gap = 4;

} // namespace

PlainButton::PlainButton(const QString& text,
    double pixelSize,
    QFont::Weight weight,
    Design::Role role,
    std::string icon,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_pixelSize(pixelSize)
    , m_weight(weight)
    , m_role(role)
    , m_icon(std::move(icon))
    , m_symbolSize(pixelSize)
    , m_symbolWeight(weight)
{
    setObjectName(QStringLiteral("plainButton"));
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainButton::setRole(Design::Role role)
{
    if (role == m_role)
        return;
    m_role = role;
    update();
}

void PlainButton::setSymbol(std::string icon)
{
    if (icon == m_icon)
        return;
    // Going from no symbol to one, or back, changes the width, so the layout has to ask for the
    // hint again.
    m_icon = std::move(icon);
    updateGeometry();
    update();
}

void PlainButton::setSymbolFont(double pixelSize, QFont::Weight weight)
{
    m_symbolSize = pixelSize;
    m_symbolWeight = weight;
    updateGeometry();
    update();
}

QSize PlainButton::sizeHint() const
{
    const QFontMetricsF metrics(Design::font(m_pixelSize, m_weight));
    const double symbol = m_icon.empty() ? 0 : Design::symbolSide(m_symbolSize);
    const double textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // The gap counts only between two visible parts: a symbol of 14 and a text of 30.2 give 14 + 4
    // + 30.2 = 48.2, which rounds up to 49 so the last letter isn't clipped.
    const double width = symbol + (symbol > 0 && textWidth > 0 ? gap : 0) + textWidth;
    const double height = std::max(symbol, text().isEmpty() ? 0 : metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void PlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    QColor ink = Design::color(*this, m_role);
    if (isDown())
        ink = Design::withOpacity(ink, 0.6);
    const QFont font = Design::font(m_pixelSize, m_weight);
    const QFontMetricsF metrics(font);
    const double symbol = m_icon.empty() ? 0 : Design::symbolSide(m_symbolSize);
    const double textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const double content = symbol + (symbol > 0 && textWidth > 0 ? gap : 0) + textWidth;
    double x = (width() - content) / 2;
    if (symbol > 0) {
        Icons::builtIn().draw(painter, m_icon, QRectF(x, (height() - symbol) / 2, symbol, symbol), ink,
            Design::symbolWeight(m_symbolWeight));
        x += symbol + gap;
    }
    if (textWidth > 0) {
        painter.setPen(ink);
        painter.setFont(font);
        painter.drawText(
            QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        painter.setPen(QPen(Design::withOpacity(Design::color(*this, Design::Role::accent), 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a unit in from the edge, the 1-wide frame stays wholly inside the widget instead of
        // losing its outer half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

} // namespace tamblor
