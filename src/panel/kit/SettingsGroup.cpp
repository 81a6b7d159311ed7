/*
 * Stacks a header layout, holding the title and an optional subtitle, above content widgets
 * appended in call order. The subtitle label exists only while there is a subtitle: setSubtitle
 * creates, updates or deletes it, and the constructor goes through the same path.
 */
#include "panel/kit/SettingsGroup.h"

#include "panel/kit/TextLabel.h"

#include <QVBoxLayout>

namespace tamblor {

SettingsGroup::SettingsGroup(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_header(new QVBoxLayout)
    , m_title(new TextLabel(title, 14, QFont::DemiBold))
{
    setObjectName(QStringLiteral("settingsGroup"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_header->setContentsMargins(4, 6, 0, 0);
    m_header->setSpacing(2);
    m_title->setObjectName(QStringLiteral("groupTitle"));
    m_header->addWidget(m_title);
    m_layout->addLayout(m_header);
    setSubtitle(subtitle);
}

void SettingsGroup::addWidget(QWidget* content)
{
    m_layout->addWidget(content);
}

void SettingsGroup::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SettingsGroup::setSubtitle(const std::optional<QString>& subtitle)
{
    if (!subtitle) {
        // Deleting the label also takes it out of the header layout, and deleting null does
        // nothing. The pointer must be cleared, since the next call tests it to choose between
        // creating and updating.
        delete m_subtitle;
        m_subtitle = nullptr;
        return;
    }
    if (!m_subtitle) {
        m_subtitle = new TextLabel(*subtitle, 11, QFont::Normal, Design::Role::secondary);
        m_subtitle->setObjectName(QStringLiteral("groupSubtitle"));
        m_subtitle->setWordWrap(true);
        m_header->addWidget(m_subtitle);
        return;
    }
    m_subtitle->setText(*subtitle);
}

} // namespace tamblor
