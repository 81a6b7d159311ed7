/*
 * Switches one list entry between a display line and an edit form held in the same column.
 * startEditing() makes the form once, fills it from the entry and swaps the two; cancel() and
 * endEditing() swap back and keep the form hidden for the next time. Subclasses supply the fields,
 * their contents and the saving, while setEditing() keeps m_editing, the two widgets and the Save
 * button in step.
 */
#include "panel/home/EditableRow.h"

#include "panel/home/HomeViewSupport.h"
#include "panel/home/ReturnForm.h"
#include "panel/kit/PlainButton.h"
#include "support/MainThread.h"

#include <QMouseEvent>
#include <QPushButton>

namespace tamblor {

using namespace HomeView;

EditableRow::EditableRow(const QString& objectName, std::string kind, bool returnSaves, QWidget* parent)
    : QWidget(parent)
    , m_kind(std::move(kind))
    , m_returnSaves(returnSaves)
    , m_display(new QWidget)
{
    setObjectName(objectName);
    auto* layout = column(0, this);
    m_displayLayout = row(8, m_display);
    m_displayLayout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(m_display);
}

void EditableRow::addEditAndRemove(Qt::Alignment alignment)
{
    auto* edit
        = iconButton("pencil", 11, QFont::Normal, Design::Role::secondary, tr("Edit"), (m_kind + "Edit").c_str());
    auto* remove = iconButton(
        "xmark.circle.fill", 13, QFont::Normal, Design::Role::tertiary, tr("Remove"), (m_kind + "Remove").c_str());
    m_displayLayout->addWidget(edit, 0, alignment);
    m_displayLayout->addWidget(remove, 0, alignment);
    connect(edit, &QAbstractButton::clicked, this, &EditableRow::startEditing);
    connect(remove, &QAbstractButton::clicked, this, &EditableRow::remove);
}

void EditableRow::makeForm()
{
    if (m_form)
        return;
    ReturnForm* returnForm = m_returnSaves ? new ReturnForm : nullptr;
    m_form = returnForm ? returnForm : new QWidget;
    auto* form = column(6, m_form);
    form->setContentsMargins(0, 8, 0, 8);
    // m_form is assigned before this call, so formMade() is already true inside addFields() while
    // m_save is still null; addFields() must not lead to updateSaveButton().
    addFields(form);
    m_save = smallButton(tr("Save"), (m_kind + "Save").c_str());
    auto* buttons = row(6);
    buttons->addStretch(1);
    auto* cancel = smallButton(tr("Cancel"), (m_kind + "Cancel").c_str());
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    form->addLayout(buttons);
    if (returnForm)
        returnForm->setDefaultButton(m_save);
    connect(cancel, &QAbstractButton::clicked, this, &EditableRow::cancel);
    connect(m_save, &QAbstractButton::clicked, this, &EditableRow::save);

    layout()->addWidget(m_form);
}

void EditableRow::startEditing()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    makeForm();
    // Filling comes before setEditing(), whose updateSaveButton() judges the filled fields, and
    // the focus comes last, once the form is visible. Text left over from a cancelled edit is
    // overwritten here.
    fillFields();
    setEditing(true);
    firstField()->setFocus();
}

void EditableRow::cancel()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    setEditing(false);
}

void EditableRow::endEditing()
{
    setEditing(false);
}

void EditableRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_editing && event->button() == Qt::LeftButton) {
        startEditing();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void EditableRow::setEditing(bool editing)
{
    m_editing = editing;
    m_display->setVisible(!editing);
    // There is no form yet if cancel() or endEditing() comes before the first edit.
    if (m_form)
        m_form->setVisible(editing);
    updateSaveButton();
}

void EditableRow::updateSaveButton()
{
    if (!m_form)
        return;
    m_save->setEnabled(fieldsCanBeSaved());
}

} // namespace tamblor
