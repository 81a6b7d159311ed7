#include "app/Popover.h"

#include "app/WidgetPlaces.h"
#include "panel/Design.h"
#include "panel/PanelView.h"
#include "support/MainThread.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tamblor {

namespace {

Qt::WindowFlags popoverFlags(bool transient)
{
    if (transient)
        return Qt::Popup | Qt::FramelessWindowHint;
    // Left alone by the window manager like a pop-up, so it neither moves nor takes the focus.
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
}

} // namespace

Popover::Popover(PanelModel& model, Scheduler& scheduler, PanelPageMakers makers)
    : QWidget(nullptr, popoverFlags(true))
{
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(QStringLiteral("Tamblor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new PanelView(model, scheduler, std::move(makers), this);
    layout->addWidget(m_view);
    Design::apply(*this, Design::systemAppearance());
    setFixedSize(m_view->size());
    qApp->installEventFilter(this);
    WidgetPlaces::follow(*this);
}

Popover::~Popover()
{
    qApp->removeEventFilter(this);
}

QPoint Popover::placement(std::optional<QRect> icon, QRect screen, QSize size, QPoint cursor)
{
    const QRect anchor = icon && icon->isValid() ? *icon : QRect(cursor, QSize(1, 1));
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.bottom() + 1;
    if (y + size.height() > screen.bottom() + 1 && anchor.top() - size.height() >= screen.top())
        y = anchor.top() - size.height();
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void Popover::open(std::optional<QRect> icon)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const QPoint cursor = QCursor::pos();
    const QPoint at = icon && icon->isValid() ? icon->center() : cursor;
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    m_closingPress.reset();
    move(placement(icon, area, size(), cursor));
    // Shown, it holds the keyboard and the pointer as pop-ups do, while the window focus stays with
    // the application the user came from: the keys go back there as soon as it closes.
    show();
    raise();
}

void Popover::setTransient(bool transient)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (transient == m_transient)
        return;
    m_transient = transient;
    const bool shown = isVisible();
    const QPoint at = pos();
    m_switching = true;
    setWindowFlags(popoverFlags(transient)); // hides the window
    move(at);
    if (shown) {
        show();
        raise();
    }
    m_switching = false;
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::mousePressEvent(QMouseEvent* event)
{
    // A pop-up hears the press outside it that closes it.
    if (!rect().contains(event->position().toPoint()))
        m_closingPress = event->globalPosition().toPoint();
    QWidget::mousePressEvent(event);
}

void Popover::showEvent(QShowEvent* event)
{
    m_closingPress.reset();
    QWidget::showEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (onClosed && !m_switching)
        onClosed();
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (!isVisible() || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return false;
    if (!swallowKeys || !swallowKeys())
        return false;
    // During a key capture no key reaches the panel: Escape would close it, letters would type.
    event->accept();
    return true;
}

} // namespace tamblor
