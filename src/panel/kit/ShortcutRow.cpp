/*
 * Lays a row of key caps beside a wrapping description. The caps are thrown away and rebuilt when
 * the key list changes, while the box around them stays and keeps the column's least width.
 */
#include "panel/kit/ShortcutRow.h"

#include "panel/kit/KeyCap.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>

#include <algorithm>

namespace tamblor {

ShortcutRow::ShortcutRow(const QStringList& keys, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_keysBox(new QWidget)
    , m_text(new TextLabel(text, 12, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("shortcutRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_keysBox->setObjectName(QStringLiteral("shortcutKeys"));
    m_keysBox->setMinimumWidth(keysWidth);
    m_keysBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto* keysLayout = new QHBoxLayout(m_keysBox);
    keysLayout->setContentsMargins(0, 0, 0, 0);
    keysLayout->setSpacing(3);
    // This trailing stretch takes the spare width and keeps the caps to the left; setKeys inserts
    // before it.
    keysLayout->addStretch(1);
    m_text->setObjectName(QStringLiteral("shortcutText"));
    m_text->setWordWrap(true);
    layout->addWidget(m_keysBox, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    setKeys(keys);
}

void ShortcutRow::setKeys(const QStringList& keys)
{
    if (keys == m_keys)
        return;
    m_keys = keys;
    auto* keysLayout = static_cast<QHBoxLayout*>(m_keysBox->layout());
    // Once the old caps are gone the stretch is the only item left, so inserting at 0, 1 and so on
    // puts the new ones in front of it in list order.
    for (KeyCap* cap : m_keysBox->findChildren<KeyCap*>(Qt::FindDirectChildrenOnly))
        delete cap;
    for (int i = 0; i < keys.size(); ++i)
        keysLayout->insertWidget(i, new KeyCap(keys[i]), 0, Qt::AlignVCenter);
}

void ShortcutRow::setKeysWidth(int width)
{
    m_keysBox->setMinimumWidth(width);
}

int ShortcutRow::keysColumnWidth() const
{
    // The hint covers just the caps: with a least width of 92, caps needing 60 give 92 and caps
    // needing 110 give 110.
    return std::max(m_keysBox->minimumWidth(), m_keysBox->sizeHint().width());
}

void ShortcutRow::setText(const QString& text)
{
    m_text->setText(text);
}

} // namespace tamblor
