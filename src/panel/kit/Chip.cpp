#include "panel/kit/Chip.h"

#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tamblor {

Chip::Chip(const QString& text, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_text(new TextLabel(text, 12))
    , m_remove(new PlainButton({}, 8, QFont::Bold, Design::Role::secondary, "xmark"))
{
    setObjectName(QStringLiteral("chip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 4, 7, 4);
    layout->setSpacing(4);
    m_text->setObjectName(QStringLiteral("chipText"));
    m_remove->setObjectName(QStringLiteral("chipRemove"));
    m_remove->setToolTip(QStringLiteral("Remove"));
    m_remove->setAccessibleName(QStringLiteral("Remove ") + text);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
    if (onRemove)
        connect(m_remove, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
}

QString Chip::text() const
{
    return m_text->text();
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
