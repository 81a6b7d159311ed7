/*
 * An event filter on the whole application turns show, hide, focus and editability events into one
 * queued re-read of the active pop-up. The main thread writes the result into m_field under the
 * mutex, and focusedField() hands out a copy to whichever thread asks.
 */
#include "app/OwnPopupWatch.h"

#include "app/Popover.h"
#include "support/MainThread.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

namespace tamblor {

OwnPopupWatch::OwnPopupWatch()
{
    qApp->installEventFilter(this);
    update();
}

OwnPopupWatch::~OwnPopupWatch()
{
    qApp->removeEventFilter(this);
}

std::optional<OwnPopup::Field> OwnPopupWatch::focusedField() const
{
    std::lock_guard lock(m_mutex);
    return m_field;
}

bool OwnPopupWatch::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::ReadOnlyChange:
    case QEvent::EnabledChange:
        updateSoon();
        break;
    default:
        break;
    }
    // The filter only watches; returning true would swallow the event before its widget got it.
    return false;
}

void OwnPopupWatch::updateSoon()
{
    // One change often brings several events, such as a hide with a focus-out; they share a single
    // update.
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updatePending = false;
            update();
        },
        Qt::QueuedConnection);
}

void OwnPopupWatch::update()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::optional<Field> field;
    const QWidget* popup = QApplication::activePopupWidget();
    // Another kind of active pop-up leaves the field empty, the same as none open.
    if (popup && dynamic_cast<const Popover*>(popup)) {
        // Engaged even when no widget inside has the focus: the pop-up is open, with Field's
        // defaults.
        field.emplace();
        const QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == popup || popup->isAncestorOf(focus))) {
            // A field that is editable and shows what is typed (not a password field) takes
            // input methods; so does no other widget.
            field->takesText = focus->isEnabled() && focus->testAttribute(Qt::WA_InputMethodEnabled);
            field->singleLine = qobject_cast<const QLineEdit*>(focus) != nullptr;
        }
    }
    std::lock_guard lock(m_mutex);
    m_field = field;
}

} // namespace tamblor
