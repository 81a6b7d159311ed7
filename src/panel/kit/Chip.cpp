#include "panel/kit/Chip.h"

#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace tamblor {
namespace {

constexpr int leftMargin = 9;
constexpr int rightMargin = 7;
constexpr int verticalMargin = 4;
constexpr int spacing = 4;

} // namespace

Chip::Chip(const QString& text, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_text(new TextLabel(text, textPixelSize, QFont::Normal, Design::Role::primary, this))
    , m_remove(new PlainButton({}, removePixelSize, QFont::Bold, Design::Role::secondary, "xmark", this))
{
    setObjectName(QStringLiteral("chip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_text->setObjectName(QStringLiteral("chipText"));
    m_remove->setObjectName(QStringLiteral("chipRemove"));
    m_remove->setToolTip(QStringLiteral("Remove"));
    m_remove->setAccessibleName(QStringLiteral("Remove ") + text);
    if (onRemove)
        connect(m_remove, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
}

QString Chip::text() const
{
    return m_text->text();
}

QSize Chip::sizeHint() const
{
    return sizeFor(m_text->sizeHint(), m_remove->sizeHint());
}

QSize Chip::sizeFor(QSize text, QSize remove)
{
    return {leftMargin + text.width() + spacing + remove.width() + rightMargin,
        2 * verticalMargin + std::max(text.height(), remove.height())};
}

QRect Chip::textRect(QSize text, int height)
{
    return {QPoint(leftMargin, (height - text.height()) / 2), text};
}

QRect Chip::removeRect(QSize text, QSize remove, int height)
{
    return {QPoint(leftMargin + text.width() + spacing, (height - remove.height()) / 2), remove};
}

bool Chip::event(QEvent* event)
{
    // A child's size hint changed (a new font, say): the chip's own follows.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void Chip::resizeEvent(QResizeEvent*)
{
    place();
}

void Chip::place()
{
    const QSize text = m_text->sizeHint();
    m_text->setGeometry(textRect(text, height()));
    m_remove->setGeometry(removeRect(text, m_remove->sizeHint(), height()));
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawCapsule(painter, QRectF(rect()), Design::color(*this, Design::Role::accent));
}

void Chip::drawCapsule(QPainter& painter, const QRectF& chip, const QColor& accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::withOpacity(accent, 0.12));
    painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    painter.restore();
}

} // namespace tamblor
