/*
 * Plays the desktop's side of tray icons on the session bus. As a virtual object it answers calls
 * to the watcher by hand and remembers which services registered. For menus the roles turn round:
 * it becomes a client that asks an item for its Menu property and then calls the menu object found
 * there. menuAddress() does that lookup for the blocking functions, and each blocking call waits
 * up to five seconds. Items can register only after start() has succeeded.
 */
#include "standins/StatusNotifierStandin.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace tamblor::test {

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One layout node: (id, properties, children as variants of nodes).
void readNode(const QDBusArgument& argument, int depth, std::vector<StatusNotifierStandin::MenuItem>& out)
{
    // QDBusArgument only reads forwards, so the fields must be taken in their order on the wire:
    // id, properties, children.
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id;
    argument >> properties;
    StatusNotifierStandin::MenuItem item;
    item.id = id;
    item.label = properties.value(QStringLiteral("label")).toString().toStdString();
    // The menu protocol leaves out properties that have their default value, so a missing
    // "enabled" means true.
    item.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    item.depth = depth;
    // Type aas: one list of key names per key press; menus here have one press.
    const QVariant shortcut = properties.value(QStringLiteral("shortcut"));
    // The nested list arrives still packed in a QDBusArgument and is unpacked here: [["Control",
    // "Q"]] becomes "Control+Q".
    if (shortcut.isValid()) {
        QList<QStringList> presses;
        shortcut.value<QDBusArgument>() >> presses;
        if (!presses.isEmpty())
            item.shortcut = presses.front().join(QLatin1Char('+')).toStdString();
    }
    // The root comes in at depth -1 and isn't listed itself. Adding an item before reading its
    // children gives the depth-first order.
    if (depth >= 0)
        out.push_back(item);
    argument.beginArray();
    while (!argument.atEnd()) {
        // Each child is a variant around a structure of the same shape, which gets a reader of its
        // own for the recursion.
        QDBusVariant child;
        argument >> child;
        const QDBusArgument node = child.variant().value<QDBusArgument>();
        readNode(node, depth + 1, out);
    }
    argument.endArray();
    argument.endStructure();
}

} // namespace

StatusNotifierStandin::StatusNotifierStandin() = default;

StatusNotifierStandin::~StatusNotifierStandin()
{
    if (!m_started)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(watcherPath);
    bus.unregisterService(watcherName);
}

bool StatusNotifierStandin::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes on the bus before the name, so a program that sees the name appear can call
    // it at once.
    if (!bus.isConnected() || !bus.registerVirtualObject(watcherPath, this))
        return false;
    m_started = bus.registerService(watcherName);
    return m_started;
}

QString StatusNotifierStandin::introspect(const QString&) const
{
    // This only describes the interface. The calls are told apart in handleMessage(), so a change
    // to one needs the same change in the other.
    return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface>)");
}

bool StatusNotifierStandin::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning true means the message has been dealt with, reply included; on false Qt answers
    // the caller with an error.
    const QString member = message.member();
    // One source for Get and GetAll. The value types must match the introspection data: bool for
    // "b", int for "i" and QStringList for "as".
    const auto property = [&](const QString& name) -> QVariant {
        if (name == QLatin1String("IsStatusNotifierHostRegistered"))
            return true;
        if (name == QLatin1String("ProtocolVersion"))
            return 0;
        if (name == QLatin1String("RegisteredStatusNotifierItems"))
            return m_items;
        return {};
    };
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        if (member == QLatin1String("Get")) {
            // Get's arguments are the interface and then the property, hence index 1. The answer
            // is wrapped in QDBusVariant because Get returns a variant, not the bare value.
            const QVariant value = property(message.arguments().value(1).toString());
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (member == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const char* name :
                {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"})
                all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
            connection.send(message.createReply(all));
            return true;
        }
        return false;
    }
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
        QString service = message.arguments().value(0).toString();
        // An item may give only its object path: then the sender is the service.
        if (service.startsWith(QLatin1Char('/')))
            service = message.service();
        // A service that registers again keeps its first place in the list and still gets its
        // reply.
        if (!m_items.contains(service))
            m_items.push_back(service);
        connection.send(message.createReply());
        return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierHost")) {
        // Hosts are acknowledged but not stored: IsStatusNotifierHostRegistered is true without
        // them.
        connection.send(message.createReply());
        return true;
    }
    return false;
}

std::pair<QString, QString> StatusNotifierStandin::menuAddress(const QString& item) const
{
    QString service = item;
    QString path = QStringLiteral("/StatusNotifierItem");
    // ":1.42/org/Tray" splits into service ":1.42" and path "/org/Tray", while ":1.42" alone keeps
    // the default path.
    if (const auto slash = item.indexOf(QLatin1Char('/')); slash > 0) {
        service = item.left(slash);
        path = item.mid(slash);
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    // A timeout or a D-Bus error comes back as another message type and gives an empty pair;
    // callers test for the empty path.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get's variant holds an object path. A value of another type turns into an empty path, the
    // same result as no answer.
    const QDBusObjectPath menu = reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>();
    return {service, menu.path()};
}

std::vector<StatusNotifierStandin::MenuItem> StatusNotifierStandin::readMenu(const QString& item) const
{
    const auto [service, path] = menuAddress(item);
    if (path.isEmpty())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the root, -1 asks for all levels, and the empty list asks for all properties.
    call << 0 << -1 << QStringList{};
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    std::vector<MenuItem> items;
    // Argument 0 is the layout's revision and argument 1 the root node. Starting at -1 gives the
    // main menu's items depth 0.
    readNode(reply.arguments().at(1).value<QDBusArgument>(), -1, items);
    return items;
}

bool StatusNotifierStandin::aboutToShow(const QString& item) const
{
    const auto [service, path] = menuAddress(item);
    if (path.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("AboutToShow"));
    call << 0;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // Only whether the item answered counts; the answer's content, which says if the menu needs an
    // update, isn't read.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool StatusNotifierStandin::click(const QString& item, int id) const
{
    const auto [service, path] = menuAddress(item);
    if (path.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("Event"));
    // The arguments are id, event type, data and timestamp. The data must be a variant and the
    // timestamp unsigned, hence QDBusVariant and 0u: a plain 0 would change the call's signature.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void StatusNotifierStandin::clickWithoutWaiting(const std::pair<QString, QString>& menu, int id)
{
    // The address is looked up beforehand by the caller, since menuAddress() would block on a
    // program that is stopped.
    const auto& [service, path] = menu;
    if (path.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("Event"));
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    // Keeps the bus from launching a program to receive the click when the service is gone.
    call.setAutoStartService(false);
    QDBusConnection::sessionBus().send(call);
}

} // namespace tamblor::test
