// Revealing a file in the file manager over D-Bus, against a file manager stand-in on the test
// session's bus that answers, fails, or never answers.

#include "platform/linux/X11Workspace.h"
#include "platform/QtEventLoop.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

enum class Answer { shows, fails, never };

// What happened, in order: the program returned from reveal(), the file manager was asked, the
// folder was opened. The file manager stand-in may note from the bus's thread.
class Events final {
public:
    void add(std::string event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> all() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Owns the file manager's name on a connection of its own and records the items it is asked to
// show.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    FileManagerStandIn(Answer answer, Events& events)
        : m_answer(answer)
        , m_events(events)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager-stand-in")))
    {
        m_registered = m_bus.registerVirtualObject(fileManagerPath, this) && m_bus.registerService(fileManagerService);
    }

    ~FileManagerStandIn() override
    {
        m_bus.unregisterService(fileManagerService);
        m_bus.unregisterObject(fileManagerPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager-stand-in"));
    }

    bool registered() const { return m_registered; }

    std::vector<QStringList> asked() const
    {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        {
            const std::lock_guard lock(m_mutex);
            m_asked.push_back(message.arguments().value(0).toStringList());
        }
        m_events.add("asked");
        switch (m_answer) {
        case Answer::shows:
            return connection.send(message.createReply());
        case Answer::fails:
            return connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("cannot show")));
        case Answer::never:
            message.setDelayedReply(true);
            return true;
        }
        return false;
    }

private:
    Answer m_answer;
    Events& m_events;
    QDBusConnection m_bus;
    bool m_registered = false;
    mutable std::mutex m_mutex;
    std::vector<QStringList> m_asked;
};

// Takes every file address the program hands to the desktop.
class OpenedFiles final : public QObject {
    Q_OBJECT
public:
    explicit OpenedFiles(Events& events)
        : m_events(events)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<std::string> paths;

public slots:
    void open(const QUrl& url)
    {
        paths.push_back(url.toLocalFile().toStdString());
        m_events.add("opened");
    }

private:
    Events& m_events;
};

} // namespace

// Whatever the file manager does, the main thread only asks and goes on; the folder is opened when
// the file manager is missing, fails, or stays silent past the limit, and only then.
TEST(X11WorkspaceReveal, AsksTheFileManagerWithoutWaitingAndOpensTheFolderWhenItDoesNotShowTheFile)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    tamblor::testing::ensureQtApplication<QGuiApplication>();
    const std::filesystem::path file = "/tmp/tamblor reveal/config.json";
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    constexpr auto limit = 600ms;

    struct Row {
        const char* name;
        std::optional<Answer> answer; // none: no file manager on the bus
        bool folderOpened;
        std::vector<std::string> events; // a main thread that waited would ask before returning
    };
    const Row rows[] = {
        {"shows the file", Answer::shows, false, {"returned", "asked"}},
        {"fails", Answer::fails, true, {"returned", "asked", "opened"}},
        {"never answers", Answer::never, true, {"returned", "asked", "opened"}},
        {"missing", std::nullopt, true, {"returned", "opened"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Events events;
        std::optional<FileManagerStandIn> standIn;
        if (row.answer) {
            standIn.emplace(*row.answer, events);
            ASSERT_TRUE(standIn->registered());
        }
        OpenedFiles opened(events);
        X11Workspace workspace(limit);

        EXPECT_TRUE(workspace.reveal(file));
        events.add("returned");

        if (standIn) {
            EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return !standIn->asked().empty(); }, 5s));
            ASSERT_EQ(standIn->asked().size(), 1u);
            EXPECT_EQ(standIn->asked()[0], QStringList{uri});
        }
        if (row.folderOpened) {
            EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return !opened.paths.empty(); }, limit + 5s));
            EXPECT_EQ(opened.paths, std::vector<std::string>{"/tmp/tamblor reveal"});
        } else {
            tamblor::testing::runEventsFor(limit + 200ms);
            EXPECT_TRUE(opened.paths.empty());
        }
        EXPECT_EQ(events.all(), row.events);
    }
}

#include "X11WorkspaceRevealTest.moc"
