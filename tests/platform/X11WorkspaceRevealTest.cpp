// Revealing a file in the file manager over D-Bus, against a file manager stand-in on the test
// session's bus that answers, fails, or never answers; opening a file or an address through the
// desktop's opener (a stand-in that notes what it was given).

#include "platform/linux/X11Workspace.h"
#include "platform/QtEventLoop.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The desktop's opener (xdg-open) first on the search path while it lives: a program that notes
// each address it is given and the environment it was started with.
class RecordingOpener final {
public:
    RecordingOpener()
        : m_folder(makeFolder())
        , m_path(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        const auto program = m_folder / "xdg-open";
        const std::string environment = (m_folder / "environment").string();
        // The address is noted last: once it is there, so is the whole environment.
        std::ofstream(program) << "#!/bin/sh\nenv > '" << environment << ".part' && mv '" << environment << ".part' '"
                               << environment << "'\nprintf '%s\\n' \"$@\" >> '" << (m_folder / "addresses").string()
                               << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        ::setenv("PATH", (m_folder.string() + ":" + m_path).c_str(), 1);
    }
    ~RecordingOpener()
    {
        ::setenv("PATH", m_path.c_str(), 1);
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The addresses it was given, in order.
    std::vector<std::string> addresses() const { return linesOf("addresses"); }
    // The local files among them, as paths.
    std::vector<std::string> paths() const
    {
        std::vector<std::string> result;
        for (const std::string& address : addresses())
            result.push_back(QUrl(QString::fromStdString(address)).toLocalFile().toStdString());
        return result;
    }
    // The environment of its last start, one "NAME=value" a line.
    std::vector<std::string> environment() const { return linesOf("environment"); }

private:
    static std::filesystem::path makeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-opener-XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }
    std::vector<std::string> linesOf(const char* name) const
    {
        std::ifstream file(m_folder / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_folder;
    std::string m_path;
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
        RecordingOpener opened;
        X11Workspace workspace(limit);

        EXPECT_TRUE(workspace.reveal(file));
        events.add("returned");

        if (standIn) {
            EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return !standIn->asked().empty(); }, 5s));
            ASSERT_EQ(standIn->asked().size(), 1u);
            EXPECT_EQ(standIn->asked()[0], QStringList{uri});
        }
        if (row.folderOpened) {
            EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return !opened.paths().empty(); }, limit + 5s));
            events.add("opened");
            EXPECT_EQ(opened.paths(), std::vector<std::string>{"/tmp/tamblor reveal"});
        } else {
            tamblor::testing::runEventsFor(limit + 200ms);
            EXPECT_TRUE(opened.paths().empty());
        }
        EXPECT_EQ(events.all(), row.events);
    }
}

// The opener and whatever it starts are other programs: they get the environment without the
// provider keys a user may have exported for this one.
TEST(X11WorkspaceOpen, StartsTheDesktopsOpenerWithTheAddressAndWithoutTheKeys)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    tamblor::testing::ensureQtApplication<QGuiApplication>();
    RecordingOpener opener;
    const char* keys[] = {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "GROQ_API_KEY", "ANTHROPIC_API_KEY"};
    for (const char* key : keys)
        ::setenv(key, "sk-exported-secret", 1);
    ::setenv("TAMBLOR_TEST_MARK", "kept", 1);
    X11Workspace workspace;

    EXPECT_TRUE(workspace.open("/tmp/tamblor open/config.json"));
    EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return opener.addresses().size() == 1; }, 5s));
    EXPECT_TRUE(workspace.open("https://openrouter.ai/keys"));
    EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return opener.addresses().size() == 2; }, 5s));
    for (const char* key : keys)
        ::unsetenv(key);
    ::unsetenv("TAMBLOR_TEST_MARK");

    EXPECT_EQ(opener.addresses(),
        (std::vector<std::string>{"file:///tmp/tamblor%20open/config.json", "https://openrouter.ai/keys"}));
    const std::vector<std::string> environment = opener.environment();
    EXPECT_NE(std::ranges::find(environment, "TAMBLOR_TEST_MARK=kept"), environment.end());
    for (const std::string& entry : environment)
        EXPECT_EQ(entry.find("sk-exported-secret"), std::string::npos) << entry;
}
