/*
 * Sends Return and Enter to the default button, and passes other keys, or these two without a
 * visible default, to the base class.
 */
#include "panel/home/ReturnForm.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace tamblor {

ReturnForm::ReturnForm(QWidget* parent)
    : QWidget(parent)
{
}

void ReturnForm::setDefaultButton(QAbstractButton* button)
{
    m_default = button;
}

void ReturnForm::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn || !m_default || !m_default->isVisibleTo(this)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when the button is disabled, so the key stops here.
    event->accept();
    if (m_default->isEnabled())
        m_default->click();
}

} // namespace tamblor
