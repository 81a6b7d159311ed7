#include "app/Popover.h"

#include "panel/Design.h"
#include "panel/PanelView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tamblor {

namespace {

// A hook for the desktop tests, which can't see inside a pop-up through AT-SPI (Qt leaves pop-ups
// out of the application's tree): with TAMBLOR_DEBUG_WIDGET_PLACES naming a file, every repaint of
// the pop-up rewrites it with one line per named widget shown (in or out of the scrolling area's
// view): "name x y width height checked
// text" (tab-separated, global coordinates; checked is 0/1, or - when the widget can't be checked).
void writeWidgetPlaces(const QWidget& window)
{
    static const QString file = qEnvironmentVariable("TAMBLOR_DEBUG_WIDGET_PLACES");
    if (file.isEmpty() || !window.isVisible())
        return;
    QByteArray lines;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || !widget->isVisible())
            continue;
        const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        QString checked = QStringLiteral("-");
        QString text = widget->accessibleName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (button->isCheckable())
                checked = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
            if (text.isEmpty())
                text = button->text();
        } else if (const auto* label = qobject_cast<const QLabel*>(widget); label && text.isEmpty()) {
            text = label->text();
        }
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        lines += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                     .arg(widget->objectName())
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .arg(checked, text)
                     .toUtf8();
    }
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(lines);
        out.commit();
    }
}

} // namespace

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
    if (watched == this && type == QEvent::UpdateRequest && qEnvironmentVariableIsSet("TAMBLOR_DEBUG_WIDGET_PLACES"))
        QTimer::singleShot(0, this, [this] { writeWidgetPlaces(*this); });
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
