/*
 * Paints one line of text and cuts it in the middle when it is too wide, so its start and end stay
 * readable. The shortening happens at each paint for the current width; the stored text stays
 * whole and sizeHint() asks for its full width.
 */
#include "panel/home/MiddleElidedLabel.h"

#include <QPainter>

namespace tamblor {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, double pixelSize, Design::Role role, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_role(role)
{
    setFont(Design::font(pixelSize));
}

void MiddleElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so layouts have to ask again.
    updateGeometry();
    update();
}

QSize MiddleElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Design::color(*this, m_role));
    painter.setFont(font());
    painter.drawText(
        rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
}

} // namespace tamblor
