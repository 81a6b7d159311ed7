// The accessibility bus launcher's switch for tests: org.a11y.Bus at /org/a11y/bus on the bus at
// ADDRESS, answering Get and Set of org.a11y.Status IsEnabled, and as slow or as odd as the test
// asks. Every call is appended to LOG ("Get", "Set"); READY is written once it is on the bus.
//
// Usage: a11y-status-standin ADDRESS READY LOG [--late MS] [--set-unanswered] [--on-by-itself]
//   --late MS          every answer comes MS milliseconds late
//   --set-unanswered   a Set switches it on but is never answered
//   --on-by-itself     it reads off once; then another program switches it on, and a Set is refused
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

class Switch final : public QDBusVirtualObject {
public:
    Switch(QString log, int lateMs, bool setUnanswered, bool onByItself)
        : m_log(std::move(log))
        , m_lateMs(lateMs)
        , m_setUnanswered(setUnanswered)
        , m_onByItself(onByItself)
    {
        m_log.open(QIODevice::Append | QIODevice::Text);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") || message.arguments().size() < 2
            || message.arguments().at(1).toString() != QLatin1String("IsEnabled"))
            return false;
        m_log.write((member + QLatin1Char('\n')).toUtf8());
        m_log.flush();
        QDBusMessage reply;
        if (member == QLatin1String("Get")) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(m_on)));
            if (m_onByItself)
                m_on = true; // switched on by someone else right after this answer
        } else if (member == QLatin1String("Set")) {
            if (m_onByItself) {
                reply = message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            } else {
                m_on = true;
                if (m_setUnanswered) {
                    message.setDelayedReply(true); // and never answer
                    return true;
                }
                reply = message.createReply();
            }
        } else {
            return false;
        }
        if (m_lateMs <= 0)
            return connection.send(reply);
        message.setDelayedReply(true);
        QDBusConnection bus = connection;
        QTimer::singleShot(m_lateMs, [bus, reply]() mutable { bus.send(reply); });
        return true;
    }

private:
    QFile m_log;
    int m_lateMs;
    bool m_setUnanswered;
    bool m_onByItself;
    bool m_on = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr,
            "usage: a11y-status-standin ADDRESS READY LOG [--late MS] [--set-unanswered] "
            "[--on-by-itself]\n");
        return 2;
    }
    const qsizetype late = args.indexOf(QStringLiteral("--late"));
    Switch status(args.at(3), late > 0 && late + 1 < args.size() ? args.at(late + 1).toInt() : 0,
        args.contains(QStringLiteral("--set-unanswered")), args.contains(QStringLiteral("--on-by-itself")));
    QDBusConnection bus = QDBusConnection::connectToBus(args.at(1), QStringLiteral("standin"));
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &status)
        || !bus.registerService(QStringLiteral("org.a11y.Bus"))) {
        std::fprintf(stderr, "a11y-status-standin: cannot register on %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QFile ready(args.at(2));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    return app.exec();
}
