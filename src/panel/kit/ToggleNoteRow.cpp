/*
 * Builds a settings row from an icon, a wrapping title and a switch on one line, with a note below
 * them. The constructor lays the widgets out once; binding and refreshing are then passed on to
 * the switch, and later text changes go to the labels. The title is held twice, as the label's
 * text and as the switch's accessible name, so both are set together.
 */
#include "panel/kit/ToggleNoteRow.h"

#include "panel/kit/RowIcon.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamblor {

ToggleNoteRow::ToggleNoteRow(std::string icon,
    Design::Role tint,
    const QString& title,
    const QString& note,
    QWidget* parent)
    : QWidget(parent)
    , m_icon(new RowIcon(std::move(icon), tint))
    , m_title(new TextLabel(title, 13))
    , m_switch(new Switch)
    , m_note(new TextLabel(note, 10, QFont::Normal, Design::Role::tertiary))
{
    setObjectName(QStringLiteral("toggleNoteRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setWrapsAnywhere(true);
    m_switch->setAccessibleName(title);
    line->addWidget(m_icon, 0, Qt::AlignVCenter);
    line->addWidget(m_title, 1, Qt::AlignVCenter);
    line->addSpacing(8);
    line->addWidget(m_switch, 0, Qt::AlignVCenter);
    column->addLayout(line);

    m_note->setObjectName(QStringLiteral("rowNote"));
    m_note->setWordWrap(true);
    // The left margin is the icon's width plus the 10 of spacing set on the line above, which puts
    // the note under the title. A change to that spacing has to be made here too.
    m_note->setContentsMargins(RowIcon::side + 10, 0, 0, 0);
    column->addWidget(m_note);
}

void ToggleNoteRow::bind(std::function<bool()> value, std::function<void(bool)> change)
{
    m_switch->bind(std::move(value), std::move(change));
}

void ToggleNoteRow::refresh()
{
    m_switch->refresh();
}

void ToggleNoteRow::setTitle(const QString& title)
{
    m_title->setText(title);
    m_switch->setAccessibleName(title);
}

void ToggleNoteRow::setNote(const QString& note)
{
    m_note->setText(note);
}

} // namespace tamblor
