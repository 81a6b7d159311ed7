#include "app/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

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

// What a menu's actions call when chosen, and the entries it shows once it has closed (a change of
// its lines can't be made in place while it is open).
class MenuState final : public QObject {
public:
    explicit MenuState(QMenu& menu)
        : QObject(&menu)
    {
        setObjectName(QStringLiteral("menuState"));
    }

    static MenuState& of(QMenu& menu)
    {
        auto* state = menu.findChild<MenuState*>(QStringLiteral("menuState"), Qt::FindDirectChildrenOnly);
        return state ? *state : *new MenuState(menu);
    }

    std::function<void(const std::string& action, const std::string& value)> chosen;
    std::optional<std::vector<MenuEntry>> afterClosing;
    bool watchesClosing = false;
};

// Whether the menu's actions are the entries' lines: the same kinds in the same places, submenus
// where the entries have them, and the same inside those.
bool sameLines(const QMenu& menu, const std::vector<MenuEntry>& entries)
{
    const QList<QAction*> actions = menu.actions();
    if (actions.size() != static_cast<qsizetype>(entries.size()))
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        const QAction& action = *actions[static_cast<qsizetype>(i)];
        if ((entry.kind == MenuEntry::Kind::separator) != action.isSeparator())
            return false;
        if (entry.submenu.empty() != (action.menu() == nullptr))
            return false;
        if (action.menu() && !sameLines(*action.menu(), entry.submenu))
            return false;
    }
    return true;
}

// Gives an action what the entry shows and carries.
void show(QAction& action, const MenuEntry& entry)
{
    action.setText(QString::fromStdString(escapedForMenu(entry.title)));
    action.setEnabled(entry.enabled && (!entry.action.empty() || !entry.submenu.empty()));
    action.setCheckable(entry.checked.has_value());
    if (entry.checked)
        action.setChecked(*entry.checked);
    action.setToolTip(QString::fromStdString(entry.toolTip));
    action.setShortcut(entry.shortcut.empty()
            ? QKeySequence()
            : QKeySequence(QString::fromStdString(entry.shortcut), QKeySequence::PortableText));
    action.setShortcutVisibleInContextMenu(!entry.shortcut.empty());
    action.setData(entry.action.empty() || !entry.submenu.empty()
            ? QVariant()
            : QVariant(QStringList{QString::fromStdString(entry.action), QString::fromStdString(entry.value)}));
}

// The same lines with new titles, states and values, action for action.
void showInPlace(QMenu& menu, const std::vector<MenuEntry>& entries)
{
    const QList<QAction*> actions = menu.actions();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QAction& action = *actions[static_cast<qsizetype>(i)];
        if (entries[i].kind == MenuEntry::Kind::separator)
            continue;
        show(action, entries[i]);
        if (QMenu* submenu = action.menu())
            showInPlace(*submenu, entries[i].submenu);
    }
}

void build(QMenu& menu, const std::vector<MenuEntry>& entries)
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
        QAction* action = nullptr;
        if (!entry.submenu.empty()) {
            auto* submenu = new QMenu(&menu);
            new KeyEquivalents(*submenu);
            submenu->setToolTipsVisible(true);
            build(*submenu, entry.submenu);
            action = menu.addMenu(submenu);
        } else {
            action = menu.addAction(QString());
            QObject::connect(action, &QAction::triggered, &menu, [&menu, action] {
                const QStringList carried = action->data().toStringList();
                QMenu* outermost = &menu;
                while (auto* parent = qobject_cast<QMenu*>(outermost->parentWidget()))
                    outermost = parent;
                const auto& chosen = MenuState::of(*outermost).chosen;
                if (carried.size() == 2 && chosen)
                    chosen(carried[0].toStdString(), carried[1].toStdString());
            });
        }
        show(*action, entry);
    }
}

} // namespace

void fill(QMenu& menu,
    const std::vector<MenuEntry>& entries,
    const std::function<void(const std::string& action, const std::string& value)>& chosen)
{
    if (!menu.findChild<KeyEquivalents*>(QStringLiteral("keyEquivalents"), Qt::FindDirectChildrenOnly))
        new KeyEquivalents(menu);
    MenuState& state = MenuState::of(menu);
    state.chosen = chosen;
    state.afterClosing.reset();
    // An open menu's actions stay: taking them away and making new ones while it is shown lets go of
    // the keyboard for some milliseconds, and a key pressed then reaches the window beneath. New
    // or vanished lines wait until it closes.
    if (sameLines(menu, entries)) {
        showInPlace(menu, entries);
        return;
    }
    if (menu.isVisible()) {
        state.afterClosing = entries;
        if (!std::exchange(state.watchesClosing, true)) {
            QObject::connect(&menu, &QMenu::aboutToHide, &state, [&menu, &state] {
                // After the hide: the chosen action, if any, is triggered first.
                QMetaObject::invokeMethod(
                    &state,
                    [&menu, &state] {
                        if (state.afterClosing && !menu.isVisible())
                            build(menu, *std::exchange(state.afterClosing, std::nullopt));
                    },
                    Qt::QueuedConnection);
            });
        }
        return;
    }
    build(menu, entries);
}

} // namespace tamblor::StatusMenu
