#include "app/StatusMenu.h"

#include <QAction>
#include <QMenu>

namespace tamblor::StatusMenu {

void fill(QMenu& menu,
    const std::vector<MenuEntry>& entries,
    const std::function<void(const std::string& action, const std::string& value)>& chosen)
{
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
        if (!entry.action.empty() && entry.submenu.empty()) {
            QObject::connect(action, &QAction::triggered, &menu,
                [chosen, name = entry.action, value = entry.value] { chosen(name, value); });
        }
    }
}

} // namespace tamblor::StatusMenu
