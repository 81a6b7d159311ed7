/*
 * Paints a tinted rounded frame behind a padded column for derived cards to fill, looking the
 * colour up at each paint.
 */
#include "panel/home/TintedCard.h"

#include "panel/home/HomeViewSupport.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tamblor {

TintedCard::TintedCard(Design::Role tint, double fillOpacity, double strokeOpacity, QWidget* parent)
    : ReturnForm(parent)
    , m_tint(tint)
    , m_fill(fillOpacity)
    , m_stroke(strokeOpacity)
    , m_content(HomeView::column(8, this))
{
    m_content->setContentsMargins(12, 12, 12, 12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TintedCard::clearContent()
{
    // Done first, because the default button may be among the widgets deleted next.
    setDefaultButton(nullptr);
    HomeView::clearLayout(m_content);
}

void TintedCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Design::color(*this, m_tint);
    painter.setBrush(Design::withOpacity(tint, m_fill));
    painter.setPen(QPen(Design::withOpacity(tint, m_stroke), 1));
    // Half of the 1-wide pen falls outside its path, so the 0.5 inset keeps the line within the
    // widget, and 11.5 + 0.5 gives the outer radius of 12.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}

} // namespace tamblor
