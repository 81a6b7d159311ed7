/*
 * Finds media players by their names on the session bus and pauses or resumes one by its full bus
 * name, which serves as the player's id. Requests are built by propertyRequest and their replies
 * unwrapped by propertyFrom; an empty optional stands for an error, a timeout or a reply without
 * arguments. Pausing and resuming share changeState, which acts only when the player reports the
 * expected status. A failure there leaves its text in the mutex-guarded m_lastError, which nothing
 * clears, so it is meaningful only right after a failed result.
 */
#include "platform/linux/MprisMediaPlayers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tamblor {
namespace {

// The final dot matters twice: it keeps the bare interface name from matching, and it lets
// running() cut the prefix off cleanly, so "org.mpris.MediaPlayer2.abc" becomes "abc".
const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage propertyRequest(const QString& service, const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, mprisPath, propertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    return call;
}

std::optional<QVariant> propertyFrom(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps its answer in a D-Bus variant, so the value has to be unwrapped once
    // more before toString() gives anything useful.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString replyError(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return QStringLiteral("unexpected reply");
}

} // namespace

std::vector<MediaPlayers::Player> MprisMediaPlayers::running()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage names = bus.call(list, QDBus::Block, callTimeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty())
        return {};

    // Ask every player for its name at once; the answers share one time limit.
    std::vector<std::pair<QString, QDBusPendingCall>> asked;
    QStringList all = names.arguments().constFirst().toStringList();
    // The bus promises no order for its names; sorting gives callers the same order for the same
    // set of players.
    all.sort();
    for (const QString& name : all) {
        if (name.startsWith(mprisPrefix))
            asked.emplace_back(
                name, bus.asyncCall(propertyRequest(name, rootInterface, QStringLiteral("Identity")), callTimeoutMs));
    }
    std::vector<Player> players;
    for (auto& [name, call] : asked) {
        // All requests are already under way, so waiting for them one after another overlaps:
        // three silent players cost about 2 s together, not 6 s. A player that fails to answer
        // stays in the list, shown by the rest of its bus name.
        call.waitForFinished();
        const std::optional<QVariant> identity = propertyFrom(call.reply());
        const QString shown
            = identity && !identity->toString().isEmpty() ? identity->toString() : name.mid(mprisPrefix.size());
        players.push_back({name.toStdString(), shown.toStdString()});
    }
    return players;
}

// Asks the bus itself and not the player, so a hung player that still owns its name counts as
// running. A failed request reads as false.
bool MprisMediaPlayers::isRunning(const std::string& id)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    call << QString::fromStdString(id);
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

MediaPlayers::Result MprisMediaPlayers::pauseIfPlaying(const std::string& id)
{
    return changeState(id, "Playing", "Pause");
}

MediaPlayers::Result MprisMediaPlayers::playIfPaused(const std::string& id)
{
    return changeState(id, "Paused", "Play");
}

// Reads the status first and sends `method` only if it equals `fromStatus`: with "Paused" and
// "Play", a player that reports "Stopped" gets no call and the result is notApplicable, with the
// last error left as it was. The two blocking calls have separate limits, so a slow player can
// hold the caller for up to about 4 s.
MediaPlayers::Result MprisMediaPlayers::changeState(const std::string& id, const char* fromStatus, const char* method)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromStdString(id);
    const QDBusMessage statusReply = bus.call(
        propertyRequest(service, playerInterface, QStringLiteral("PlaybackStatus")), QDBus::Block, callTimeoutMs);
    const std::optional<QVariant> status = propertyFrom(statusReply);
    if (!status) {
        setError(replyError(statusReply).toStdString());
        return Result::failed;
    }
    if (status->toString() != QLatin1String(fromStatus))
        return Result::notApplicable;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(service, mprisPath, playerInterface, QLatin1String(method));
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    // Only the type is checked here, because a successful Pause or Play reply carries no
    // arguments; propertyFrom would take it for a failure.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        setError(replyError(reply).toStdString());
        return Result::failed;
    }
    return Result::done;
}

void MprisMediaPlayers::setError(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(error);
}

std::string MprisMediaPlayers::lastError()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

} // namespace tamblor
