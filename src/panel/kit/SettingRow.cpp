#include "panel/kit/SettingRow.h"

#include "panel/kit/RowIcon.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>

namespace tamblor {

namespace {

// The least room between the title and the trailing view: the row's 10 pt spacing on both sides
// of a gap of at least 8 pt.
constexpr int titleGap = 10 + 8 + 10;

} // namespace

SettingRow::SettingRow(std::string icon, Design::Role tint, const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_icon(new RowIcon(std::move(icon), tint))
    , m_title(new TextLabel(title, 13))
{
    setObjectName(QStringLiteral("settingRow"));
    setMinimumHeight(40);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(10);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_title, 0, Qt::AlignVCenter);
    m_layout->addSpacerItem(new QSpacerItem(titleGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    setTrailing(trailing);
}

void SettingRow::setTrailing(QWidget* trailing)
{
    if (trailing == m_trailing)
        return;
    delete m_trailing;
    m_trailing = trailing;
    if (m_trailing)
        m_layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
}

void SettingRow::setTitle(const QString& title)
{
    m_title->setText(title);
}

} // namespace tamblor
