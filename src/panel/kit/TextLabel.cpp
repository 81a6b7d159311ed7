#include "panel/kit/TextLabel.h"

#include "panel/kit/WrappedText.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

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
    if (elided) {
        m_wrapsAnywhere = false;
        setWordWrap(false);
    }
    updateGeometry();
    update();
}

void TextLabel::setWrapsAnywhere(bool wraps)
{
    m_wrapsAnywhere = wraps;
    if (wraps) {
        m_elided = false;
        setWordWrap(true);
    }
    updateGeometry();
    update();
}

QColor TextLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

QSize TextLabel::sizeHint() const
{
    if (!m_wrapsAnywhere)
        return QLabel::sizeHint();
    // As wide as the text on one line (each of its own lines unbroken).
    const QMargins margins = contentsMargins();
    const double width = WrappedText::naturalWidth(text(), font());
    return {int(std::ceil(width)) + margins.left() + margins.right(), heightForWidth(int(std::ceil(width)) + 1)};
}

QSize TextLabel::minimumSizeHint() const
{
    if (m_wrapsAnywhere) {
        // A few letters wide: the rest of the text goes onto further lines, and the height it
        // then needs comes from heightForWidth (as low as one line here, or the layouts above
        // would reserve the narrowest width's height whatever the width they give).
        const QSize hint = sizeHint();
        const QMargins margins = contentsMargins();
        const int few = fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) + margins.left() + margins.right();
        return {std::min(hint.width(), few), fontMetrics().height() + margins.top() + margins.bottom()};
    }
    if (!m_elided)
        return QLabel::minimumSizeHint();
    const QSize hint = QLabel::minimumSizeHint();
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2), hint.height()};
}

bool TextLabel::hasHeightForWidth() const
{
    return m_wrapsAnywhere || QLabel::hasHeightForWidth();
}

int TextLabel::heightForWidth(int width) const
{
    if (!m_wrapsAnywhere)
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const double lines = WrappedText::height(text(), font(), width - margins.left() - margins.right());
    return int(std::ceil(std::max(lines, double(fontMetrics().height())))) + margins.top() + margins.bottom();
}

void TextLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        syncColor();
}

void TextLabel::paintEvent(QPaintEvent* event)
{
    if (m_wrapsAnywhere) {
        QPainter painter(this);
        painter.setPen(textColor());
        WrappedText::draw(painter, text(), font(), contentsRect(), alignment());
        return;
    }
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
