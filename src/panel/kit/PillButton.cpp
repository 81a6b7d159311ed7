/*
 * Paints a capsule with a symbol before its title and tracks the pointer to strengthen the fill.
 * sizeHint() and paintEvent() add up the same constants and font metrics, so a change to one has
 * to be made in the other. The enter, leave and hide handlers just set m_hovering, which
 * fillOpacity() reads at the next paint.
 */
#include "panel/kit/PillButton.h"

#include "panel/Design.h"
#include "pill/Icons.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamblor {

namespace {

constexpr double symbolSize = 10;
constexpr double titleSize = 11;
constexpr double gap = 5;
constexpr double sidePadding = 10;
constexpr double verticalPadding = 5;

QFont titleFont()
{
    return Design::font(titleSize, QFont::Medium);
}

} // namespace

PillButton::PillButton(const QString& title,
    std::string icon,
    std::function<void()> action,
    bool disabled,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("pillButton"));
    setText(title);
    setDisabled(disabled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is not connected, as calling it would throw; clicked() is still emitted for
    // other listeners.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PillButton::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    // The size policy is fixed, so the button's width is its hint and a new title has to reach the
    // parent layout.
    updateGeometry();
}

void PillButton::setSymbol(std::string icon)
{
    if (icon == m_icon)
        return;
    m_icon = std::move(icon);
    // A repaint is enough, because the symbol's side depends on symbolSize and not on which icon
    // it is.
    update();
}

double PillButton::fillOpacity() const
{
    // The hover flag is kept while the button is disabled but has no effect, so the stronger fill
    // returns on the first paint after enabling if the pointer is still there.
    return m_hovering && isEnabled() ? 0.10 : 0.06;
}

QSize PillButton::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    const double symbol = Design::symbolSide(symbolSize);
    const double width = 2 * sidePadding + symbol + gap + metrics.horizontalAdvance(text());
    const double height = 2 * verticalPadding + std::max(symbol, metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const Design::Colors& colors = Design::colors(*this);
    const QRectF capsule(rect());
    // Half the height as radius makes both ends semicircles at any height.
    const double radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    // Dividing by the primary colour's alpha raises the factor for a translucent colour: at alpha
    // 0.8 the hover value 0.10 becomes 0.125.
    painter.setBrush(Design::withOpacity(colors.primary, fillOpacity() / colors.primary.alphaF()));
    painter.drawRoundedRect(capsule, radius, radius);

    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const double symbol = Design::symbolSide(symbolSize);
    const double content = symbol + gap + metrics.horizontalAdvance(text());
    // Centres symbol and title as one block. With a symbol of 12 and a title of 40 the content is
    // 57 and the hint 77, so x is 10, just the side padding.
    double x = (width() - content) / 2;
    Icons::builtIn().draw(painter, m_icon, QRectF(x, (height() - symbol) / 2, symbol, symbol), colors.primary,
        Design::symbolWeight(QFont::DemiBold));
    x += symbol + gap;
    painter.setPen(colors.primary);
    painter.setFont(font);
    // The text rectangle runs to the button's right edge rather than to the measured width, so
    // rounding can't clip the last letter.
    painter.drawText(
        QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void PillButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PillButton::hideEvent(QHideEvent* event)
{
    // Shown again, it starts without the pointer over it.
    m_hovering = false;
    // No update() is needed, since a hidden widget is painted afresh when it is shown.
    QAbstractButton::hideEvent(event);
}

} // namespace tamblor
