/*
 * Puts the status item on the desktop through a QSystemTrayIcon and a QMenu owned here. Clicks,
 * the menu's opening and chosen entries go out through onClick, onMenuOpening, onMenuAction and
 * onQuit, while the symbol and the entries come in through setSymbol and setMenu.
 */
#include "app/TrayStatusItem.h"

#include "app/StatusMenu.h"
#include "app/TrayIcons.h"
#include "settings/Log.h"
#include "support/MainThread.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QRect>
#include <QSystemTrayIcon>

namespace tamblor {

TrayStatusItem::TrayStatusItem()
    : m_menu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    QAction* quit = m_menu->addAction(QStringLiteral("Quit Tamblor"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Callbacks are looked up when the signal fires, so they may be set after construction, and an
    // unset one is skipped.
    QObject::connect(quit, &QAction::triggered, m_menu.get(), [this] {
        if (onQuit)
            onQuit();
    });
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, m_menu.get(), [this] {
        if (onMenuOpening)
            onMenuOpening();
    });
    // The icon doesn't take ownership of the menu. m_icon is declared after m_menu and so is
    // destroyed first, which keeps the menu alive for as long as the icon points to it.
    m_icon->setContextMenu(m_menu.get());
    m_icon->setToolTip(QStringLiteral("Tamblor"));
    QObject::connect(
        m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(), [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a plain click counts; double, middle and context clicks come with other
            // reasons.
            if (reason == QSystemTrayIcon::Trigger && onClick)
                onClick();
        });
}

TrayStatusItem::~TrayStatusItem()
{
    m_icon->hide();
}

void TrayStatusItem::show()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Log::info("No system tray is running; the Tamblor icon appears when one starts");
    m_icon->show();
}

void TrayStatusItem::hide()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_icon->hide();
}

std::optional<StatusItem::IconArea> TrayStatusItem::iconArea() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const QRect area = m_icon->geometry();
    if (!area.isValid() || area.isEmpty())
        return std::nullopt;
    return IconArea{area.x(), area.y(), area.width(), area.height()};
}

void TrayStatusItem::setSymbol(StatusSymbol symbol)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Skips drawing every size again. m_symbol starts empty, so the first symbol is always drawn.
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    const QPalette palette = QGuiApplication::palette();
    m_icon->setIcon(TrayIcons::icon(symbol, palette.color(QPalette::WindowText), palette.color(QPalette::Window)));
    m_icon->setToolTip(QStringLiteral("Tamblor"));
}

void TrayStatusItem::setMenu(const std::vector<MenuEntry>& entries)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    StatusMenu::fill(*m_menu, entries, [this](const std::string& action, const std::string& value) {
        // Quitting goes to onQuit like the entry made in the constructor, never to onMenuAction.
        if (action == "quit") {
            if (onQuit)
                onQuit();
        } else if (onMenuAction) {
            onMenuAction(action, value);
        }
    });
}

} // namespace tamblor
