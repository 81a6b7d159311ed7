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
    , m_text(new TextLabel(text, 12, QFont::Normal, Design::Role::primary, this))
    , m_remove(new PlainButton({}, 8, QFont::Bold, Design::Role::secondary, "xmark", this))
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
    const QSize text = m_text->sizeHint();
    const QSize remove = m_remove->sizeHint();
    return {leftMargin + text.width() + spacing + remove.width() + rightMargin,
        2 * verticalMargin + std::max(text.height(), remove.height())};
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
    const QSize remove = m_remove->sizeHint();
    m_text->setGeometry(leftMargin, (height() - text.height()) / 2, text.width(), text.height());
    m_remove->setGeometry(
        leftMargin + text.width() + spacing, (height() - remove.height()) / 2, remove.width(), remove.height());
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::withOpacity(Design::color(*this, Design::Role::accent), 0.12));
    const QRectF capsule(rect());
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

} // namespace tamblor
