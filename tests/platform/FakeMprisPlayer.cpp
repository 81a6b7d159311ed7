// A media player on the session bus for tests, speaking just enough MPRIS: Identity,
// PlaybackStatus, Play, Pause, PlayPause. Every method call it receives is appended to a log
// file, one line each ("Get PlaybackStatus", "Pause", ...).
//
// Usage: fake-mpris-player NAME IDENTITY STATUS LOGFILE [--hang]
//   registers org.mpris.MediaPlayer2.NAME; STATUS is Playing, Paused or Stopped; with --hang
//   it never answers a call (a player that hangs).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QVariantMap>

#include <cstdio>

namespace {

// Qt hands each message for the object's path to handleMessage() unparsed, so no adaptor class or
// declared interface is needed. The status lives in m_status: a Pause or Play changes it, and the
// next Get reports the new value.
class FakePlayer final : public QDBusVirtualObject {
public:
    FakePlayer(QString identity, QString status, QString logFile, bool hang)
        : m_identity(std::move(identity))
        , m_status(std::move(status))
        , m_log(std::move(logFile))
        , m_hang(hang)
    {
        m_log.open(QIODevice::Append | QIODevice::Text);
    }

    QString introspect(const QString&) const override { return {}; }

    // Logs the call first, then answers it, so calls that are left unanswered or refused are in
    // the log too. Returning false makes QtDBus reply with an error for an unknown call.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QString line = member;
        // The arguments of Get are the interface and the property name; the second goes into the
        // log, as in "Get PlaybackStatus".
        if (member == QLatin1String("Get") && message.arguments().size() == 2)
            line += QLatin1Char(' ') + message.arguments().at(1).toString();
        m_log.write((line + QLatin1Char('\n')).toUtf8());
        // The tests read the log while this process still runs, so a line must not wait in the
        // buffer.
        m_log.flush();
        if (m_hang) {
            // Marks the reply as coming later, which keeps QtDBus from answering by itself; the
            // caller is left to its own time limit.
            message.setDelayedReply(true); // and never answer
            return true;
        }
        if (member == QLatin1String("Get") && message.arguments().size() == 2) {
            const QString name = message.arguments().at(1).toString();
            const QVariant value = name == QLatin1String("Identity") ? QVariant(m_identity)
                : name == QLatin1String("PlaybackStatus")            ? QVariant(m_status)
                                                                     : QVariant();
            if (!value.isValid())
                return connection.send(
                    message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            // The Properties interface returns a variant, so the value is wrapped; a bare QString
            // would give the reply another signature.
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (member == QLatin1String("GetAll")) {
            QVariantMap all{{QStringLiteral("Identity"), m_identity}, {QStringLiteral("PlaybackStatus"), m_status}};
            return connection.send(message.createReply(all));
        }
        // No change signal is sent, so a client learns of the new status only by asking again.
        // PlayPause starts a player that is Stopped as well as one that is Paused.
        if (member == QLatin1String("Pause"))
            m_status = QStringLiteral("Paused");
        else if (member == QLatin1String("Play"))
            m_status = QStringLiteral("Playing");
        else if (member == QLatin1String("PlayPause"))
            m_status = m_status == QLatin1String("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing");
        else
            return false;
        return connection.send(message.createReply());
    }

private:
    QString m_identity;
    QString m_status;
    QFile m_log;
    bool m_hang;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first argument, so the four required ones make five.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: fake-mpris-player NAME IDENTITY STATUS LOGFILE [--hang]\n");
        return 2;
    }
    FakePlayer player(args.at(2), args.at(3), args.at(4), args.contains(QStringLiteral("--hang")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name: whoever sees the name on the bus can call the
    // player at once, which is what the tests wait for.
    if (!bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player)
        || !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + args.at(1))) {
        std::fprintf(stderr, "fake-mpris-player: cannot register on the session bus\n");
        return 1;
    }
    // Runs until the process is ended from outside, as the tests do with SIGTERM.
    return app.exec();
}
