/*
 * Draws a label as a key whose width follows the text. sizeHint() and paintEvent() share the font
 * and the dimensions, so changing them in one place keeps measuring and drawing in step.
 */
#include "panel/kit/KeyCap.h"

#include "panel/Design.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamblor {

namespace {

constexpr double minWidth = 26;
constexpr double keyHeight = 20;
constexpr double sidePadding = 7;
constexpr double radius = 5;

QFont capFont()
{
    return Design::font(11, QFont::Medium);
}

} // namespace

KeyCap::KeyCap(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
{
    setObjectName(QStringLiteral("keyCap"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void KeyCap::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const
{
    // A text 10 wide needs 24 with its padding and is raised to 26; one 40 wide gives 54.
    const double text = QFontMetricsF(capFont()).horizontalAdvance(m_label);
    // One more point below the key for its shadow.
    return {int(std::ceil(std::max(minWidth, text + 2 * sidePadding))), int(keyHeight) + 1};
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Design::Colors& colors = Design::colors(*this);
    // At the hinted height of 21 this starts at 0; in a taller widget the key and its shadow row
    // are centred together.
    const QRectF key(0, (height() - 1 - keyHeight) / 2, width(), keyHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 46));
    // Painted before the key, which covers all of it but the lowest point.
    painter.drawRoundedRect(key.translated(0, 1), radius, radius);
    painter.setBrush(colors.controlBackground);
    painter.drawRoundedRect(key, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors.hairline, 1));
    // Inset by half the pen width so the outline lies inside the key's edge; the radius shrinks by
    // the same half to keep the corners parallel.
    painter.drawRoundedRect(key.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(colors.primary);
    painter.setFont(capFont());
    painter.drawText(key, Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

} // namespace tamblor
