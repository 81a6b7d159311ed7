#include "panel/kit/Card.h"

#include "panel/Design.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tamblor {

Card::Card(double padding, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("card"));
    const int pad = int(std::lround(padding));
    m_layout->setContentsMargins(pad, pad, pad, pad);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::addWidget(QWidget* content)
{
    m_layout->addWidget(content);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::colors(*this).card);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace tamblor
