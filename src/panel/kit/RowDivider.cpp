/*
 * Draws a one-unit line from the inset to the right edge, in a hairline colour looked up while
 * painting.
 */
#include "panel/kit/RowDivider.h"

#include "panel/Design.h"

#include <QPainter>

namespace tamblor {

RowDivider::RowDivider(double inset, QWidget* parent)
    : QWidget(parent)
    , m_inset(inset)
{
    setObjectName(QStringLiteral("rowDivider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At width 300 and inset 44 the line is 256 long.
    painter.fillRect(QRectF(m_inset, 0, width() - m_inset, 1), Design::colors(*this).hairline);
}

} // namespace tamblor
