/*
 * Stacks two labels in a vertical layout and passes later text changes straight on to them.
 */
#include "panel/kit/SectionTitle.h"

#include "panel/kit/TextLabel.h"

#include <QVBoxLayout>

namespace tamblor {

SectionTitle::SectionTitle(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_title(new TextLabel(title, 13, QFont::DemiBold))
    , m_subtitle(new TextLabel(subtitle, 11, QFont::Normal, Design::Role::secondary))
{
    setObjectName(QStringLiteral("sectionTitle"));
    // Installed on this widget, the layout makes both labels children of the widget when they are
    // added, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_title->setObjectName(QStringLiteral("sectionTitleText"));
    m_subtitle->setObjectName(QStringLiteral("sectionSubtitle"));
    // A long subtitle grows downwards instead of forcing the page wider.
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

void SectionTitle::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SectionTitle::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
}

} // namespace tamblor
