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

// Owns the file manager's name on a connection of its own and records the items it is asked to
// show.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    explicit FileManagerStandIn(Answer answer)
        : m_answer(answer)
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
    QDBusConnection m_bus;
    bool m_registered = false;
    mutable std::mutex m_mutex;
    std::vector<QStringList> m_asked;
};

// Takes every file address the program hands to the desktop.
class OpenedFiles final : public QObject {
    Q_OBJECT
public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<std::string> paths;

public slots:
    void open(const QUrl& url) { paths.push_back(url.toLocalFile().toStdString()); }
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
    };
    const Row rows[] = {
        {"shows the file", Answer::shows, false},
        {"fails", Answer::fails, true},
        {"never answers", Answer::never, true},
        {"missing", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<FileManagerStandIn> standIn;
        if (row.answer) {
            standIn.emplace(*row.answer);
            ASSERT_TRUE(standIn->registered());
        }
        OpenedFiles opened;
        X11Workspace workspace(limit);

        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(workspace.reveal(file));
        EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms) << "the main thread waited for the file manager";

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
    }
}

#include "X11WorkspaceRevealTest.moc"
