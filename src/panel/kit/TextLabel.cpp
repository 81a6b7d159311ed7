#include "panel/kit/TextLabel.h"

#include <QEvent>
#include <QPainter>

namespace tamblor {

TextLabel::TextLabel(const QString& text, double pixelSize, QFont::Weight weight, Design::Role role, QWidget* parent)
    : QLabel(parent)
    , m_role(role)
{
    setObjectName(QStringLiteral("textLabel"));
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Design::font(pixelSize, weight));
    syncColor();
}

void TextLabel::setRole(Design::Role role)
{
    if (role == m_role)
        return;
    m_role = role;
    syncColor();
}

void TextLabel::setElided(bool elided)
{
    m_elided = elided;
    if (elided)
        setWordWrap(false);
    updateGeometry();
    update();
}

QColor TextLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

QSize TextLabel::minimumSizeHint() const
{
    if (!m_elided)
        return QLabel::minimumSizeHint();
    const QSize hint = QLabel::minimumSizeHint();
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2), hint.height()};
}

void TextLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        syncColor();
}

void TextLabel::paintEvent(QPaintEvent* event)
{
    if (!m_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(textColor());
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

void TextLabel::syncColor()
{
    // The text colour is this label's only own palette entry; everything else (the window colour
    // that tells the appearance) stays inherited, so a change of the panel's palette comes back
    // here as a palette change.
    const QColor wanted = Design::color(*this, m_role);
    if (palette().color(QPalette::Active, QPalette::WindowText) == wanted)
        return;
    QPalette own;
    own.setColor(QPalette::WindowText, wanted);
    own.setColor(QPalette::Disabled, QPalette::WindowText, Design::withOpacity(wanted, 0.45));
    setPalette(own);
}

} // namespace tamblor
