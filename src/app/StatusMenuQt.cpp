#include "app/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace tamblor::StatusMenu {

namespace {

// Qt gives the actions of a menu that pops up on its own (a tray icon's) no shortcut context: the
// menu belongs to no window. So its key equivalents are matched here, on the key presses that the
// open menu (or one of its submenus) receives, and choose their entry as a click would.
class KeyEquivalents final : public QObject {
public:
    explicit KeyEquivalents(QMenu& menu)
        : QObject(&menu)
    {
        setObjectName(QStringLiteral("keyEquivalents"));
        menu.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu)
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        QAction* action = find(outermost(*menu), QKeySequence(press->keyCombination()));
        if (!action)
            return false;
        event->accept();
        if (event->type() == QEvent::ShortcutOverride)
            return true;
        // The menu closes first, as after a click.
        for (int open = 0; open < 8; ++open) {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                break;
            popup->close();
        }
        action->trigger();
        return true;
    }

private:
    static QMenu& outermost(QMenu& menu)
    {
        QMenu* at = &menu;
        while (auto* parent = qobject_cast<QMenu*>(at->parentWidget()))
            at = parent;
        return *at;
    }

    static QAction* find(const QMenu& menu, const QKeySequence& pressed)
    {
        for (QAction* action : menu.actions()) {
            if (!action->isEnabled())
                continue;
            if (QMenu* submenu = action->menu()) {
                if (QAction* found = find(*submenu, pressed))
                    return found;
            } else if (!action->shortcut().isEmpty() && action->shortcut() == pressed) {
                return action;
            }
        }
        return nullptr;
    }
};

} // namespace

void fill(QMenu& menu,
    const std::vector<MenuEntry>& entries,
    const std::function<void(const std::string& action, const std::string& value)>& chosen)
{
    if (!menu.findChild<KeyEquivalents*>(QStringLiteral("keyEquivalents"), Qt::FindDirectChildrenOnly))
        new KeyEquivalents(menu);
    // The old submenus go with their actions.
    for (QAction* action : menu.actions()) {
        if (QMenu* submenu = action->menu())
            submenu->deleteLater();
    }
    menu.clear();
    menu.setToolTipsVisible(true);
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        const QString title = QString::fromStdString(escapedForMenu(entry.title));
        QAction* action = nullptr;
        if (!entry.submenu.empty()) {
            auto* submenu = new QMenu(title, &menu);
            fill(*submenu, entry.submenu, chosen);
            action = menu.addMenu(submenu);
        } else {
            action = menu.addAction(title);
        }
        action->setEnabled(entry.enabled && (!entry.action.empty() || !entry.submenu.empty()));
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(*entry.checked);
        }
        if (!entry.toolTip.empty())
            action->setToolTip(QString::fromStdString(entry.toolTip));
        if (!entry.shortcut.empty()) {
            action->setShortcut(QKeySequence(QString::fromStdString(entry.shortcut), QKeySequence::PortableText));
            action->setShortcutVisibleInContextMenu(true);
        }
        if (!entry.action.empty() && entry.submenu.empty()) {
            QObject::connect(action, &QAction::triggered, &menu,
                [chosen, name = entry.action, value = entry.value] { chosen(name, value); });
        }
    }
}

} // namespace tamblor::StatusMenu
