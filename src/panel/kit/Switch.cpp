/*
 * Draws a sliding toggle whose checked state is either its own or, once bound, a copy of an
 * outside value. A click on a bound switch shows the wanted state, calls the change callback and
 * then reads the value back, so the outside value has the last word. Both steps set the state with
 * signals blocked, so such a click emits no toggled().
 */
#include "panel/kit/Switch.h"

#include "panel/Design.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tamblor {

namespace {

constexpr QSizeF trackSize{32, 18};
constexpr double knobInset = 2;

} // namespace

Switch::Switch(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("switch"));
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::bind(std::function<bool()> value, std::function<void(bool)> change)
{
    m_value = std::move(value);
    m_change = std::move(change);
    refresh();
}

void Switch::refresh()
{
    if (!m_value)
        return;
    const bool on = m_value();
    if (on == isChecked())
        return;
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

QSize Switch::sizeHint() const
{
    return trackSize.toSize();
}

void Switch::nextCheckState()
{
    if (!m_value) {
        QAbstractButton::nextCheckState();
        return;
    }
    const bool wanted = !isChecked();
    // The change callback may delete this switch, for instance by rebuilding its page; the guard
    // then turns null and refresh is not called on a dead object.
    QPointer<Switch> guard(this);
    {
        const QSignalBlocker quiet(this);
        setChecked(wanted);
    }
    if (m_change)
        m_change(wanted);
    // If the value still reads false after a click asked for true, this turns the switch off
    // again.
    if (guard)
        refresh();
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const Design::Colors& colors = Design::colors(*this);
    const QRectF track(QPointF((width() - trackSize.width()) / 2, (height() - trackSize.height()) / 2), trackSize);
    const double radius = track.height() / 2;
    const bool dark = Design::appearanceOf(*this) == Design::Appearance::dark;
    const QColor off = dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? colors.accent : off);
    painter.drawRoundedRect(track, radius, radius);

    const double knob = track.height() - 2 * knobInset;
    // The knob is 18 - 2 * 2 = 14 wide, so its left edge moves from 2 when off to 32 - 2 - 14 = 16
    // when on, counted from the track's left.
    const double x = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    const QRectF knobRect(x, track.top() + knobInset, knob, knob);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(dark && !isChecked() ? QColor(202, 202, 204) : QColor(255, 255, 255));
    painter.drawEllipse(knobRect);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Design::withOpacity(colors.accent, 0.5), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

} // namespace tamblor
