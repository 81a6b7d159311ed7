/*
 * Stacks a figure over its caption and shrinks the figure's font to the tile's width. A new text
 * and a new width can both change the fit, so set() and resizeEvent() end in fitValue(). That
 * method measures with the same valueFont() it applies and starts from 18 each time, so the figure
 * grows back when there is room.
 */
#include "panel/home/StatTile.h"

#include "panel/home/HomeViewSupport.h"
#include "panel/kit/TextLabel.h"

#include <QFontMetricsF>

namespace tamblor {

namespace {

QFont valueFont(double size)
{
    QFont font = Design::font(size, QFont::DemiBold);
    return font;
}

} // namespace

StatTile::StatTile(const QString& value, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_value(new TextLabel(value, 18, QFont::DemiBold))
    , m_label(new TextLabel(label, 10, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("statTile"));
    m_value->setObjectName(QStringLiteral("statValue"));
    m_label->setObjectName(QStringLiteral("statLabel"));
    m_value->setWrapsAnywhere(true);
    m_value->setFont(valueFont(18));
    auto* layout = HomeView::column(2, this);
    layout->addWidget(m_value);
    layout->addWidget(m_label);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatTile::set(const QString& value, const QString& label)
{
    m_value->setText(value);
    m_label->setText(label);
    fitValue();
}

QString StatTile::value() const
{
    return m_value->text();
}

QString StatTile::label() const
{
    return m_label->text();
}

void StatTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitValue();
}

void StatTile::fitValue()
{
    // Shrinks down to 70 % of 18 pt before the text takes a second line.
    double size = 18;
    const double room = std::max(1, width());
    // Steps by half a point: 13 is still above the limit of 12.6, so the smallest size reached is
    // 12.5.
    while (size > 18 * 0.7 && QFontMetricsF(valueFont(size)).horizontalAdvance(m_value->text()) > room)
        size -= 0.5;
    m_value->setFont(valueFont(size));
}

} // namespace tamblor
