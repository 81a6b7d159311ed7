#pragma once

#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace tamblor::test {

// A StatusNotifierWatcher with a host, on the session bus: tray icons register their items with
// it, and it reads an item's exported menu (com.canonical.dbusmenu) the way a panel does, without
// asking the program. Needs a QCoreApplication; main thread only.
class StatusNotifierStandin final : public QDBusVirtualObject {
public:
    StatusNotifierStandin();
    ~StatusNotifierStandin() override;

    // Takes the watcher's well-known name; false when the bus or the name isn't available.
    bool start();
    // The services of the registered items, in order.
    const QStringList& items() const { return m_items; }

    struct MenuItem {
        int id = 0;
        std::string label;
        bool enabled = true;
        int depth = 0; // 0 for the main menu's items
        // The key equivalent as the menu gives it, keys joined by "+" ("Control+Q"); empty for none.
        std::string shortcut;
    };
    // The item's whole menu tree, depth first; empty when it can't be read.
    std::vector<MenuItem> readMenu(const QString& item) const;
    // Tells the item its menu is about to open (AboutToShow of the root), as a panel does before it
    // shows the menu; false when the item didn't answer.
    bool aboutToShow(const QString& item) const;
    // Sends the "clicked" event to a menu item, as a panel does when the user picks it.
    bool click(const QString& item, int id) const;
    // The item's menu: its service and object path (empty when the item didn't answer).
    std::pair<QString, QString> menuAddress(const QString& item) const;
    // Sends the "clicked" event to an item of the menu at that address without waiting for the
    // program to take it (it may be stopped).
    static void clickWithoutWaiting(const std::pair<QString, QString>& menu, int id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QStringList m_items;
    bool m_started = false;
};

} // namespace tamblor::test
