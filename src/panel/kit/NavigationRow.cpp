/*
 * Puts a SettingRow inside a button so that the whole row is one click target. The constructor
 * builds the value label and chevron into a trailing box, hands that to the row and frames the row
 * without margins. The button paints its pressed tint and focus outline on itself, and thus
 * beneath the row, which is a child widget.
 */
#include "panel/kit/NavigationRow.h"

#include "panel/kit/SettingRow.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tamblor {

NavigationRow::NavigationRow(std::string icon,
    Design::Role tint,
    const QString& title,
    const QString& value,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_value(new TextLabel(value, 12, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("navigationRow"));
    // The base class keeps this text, but paintEvent() doesn't draw it; the title on screen comes
    // from the SettingRow.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // As high as its value needs: a long one takes further lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* trailing = new QWidget;
    trailing->setObjectName(QStringLiteral("navigationTrailing"));
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_value->setObjectName(QStringLiteral("navigationValue"));
    m_value->setWrapsAnywhere(true);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* chevron = new SymbolView("chevron.right", 10, QFont::DemiBold, Design::Role::tertiary);
    chevron->setObjectName(QStringLiteral("navigationChevron"));
    // The stretch gives the value all the room beside the chevron, so it wraps only when that is
    // used up.
    layout->addWidget(m_value, 1);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    trailing->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    m_row = new SettingRow(std::move(icon), tint, title, trailing);
    // The row only draws; the button takes every click.
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_row);
}

void NavigationRow::setValue(const QString& value)
{
    m_value->setText(value);
    // A longer or shorter value may need another number of lines, so the row's layout is asked to
    // measure again.
    m_row->updateGeometry();
}

QString NavigationRow::value() const
{
    return m_value->text();
}

void NavigationRow::paintEvent(QPaintEvent*)
{
    if (!isDown() && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Design::color(*this, Design::Role::primary);
    // The factor is divided by the colour's own alpha: 0.06 for an opaque primary, 0.06 / 0.8 =
    // 0.075 for one with alpha 0.8. The primary colour must therefore not be fully transparent.
    if (isDown())
        painter.fillRect(rect(), Design::withOpacity(primary, 0.06 / primary.alphaF()));
    if (hasFocus()) {
        painter.setPen(QPen(Design::withOpacity(Design::color(*this, Design::Role::accent), 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-point inset keeps the 1-wide outline inside the widget, where it isn't clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

} // namespace tamblor
