// The clipboard through Qt on the test session's X server, with xclip as another application.
#include "platform/linux/QtPasteboard.h"
#include "input/CopyWatcher.h"
#include "support/QtScheduler.h"
#include "input/TextInserterOwnChanges.h"

#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tamblor;
using namespace std::chrono_literals;
using tamblor::testing::ChildProcess;

namespace {

class QtPasteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tamblor::testing::TestHome::get();
        if (std::getenv("TAMBLOR_TEST_DESKTOP"))
            tamblor::testing::ensureQtApplication<QGuiApplication>();
    }

    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop test session (tests/desktop/session)";
        waitFor([] { return false; }, 200ms); // lets the X events of earlier cases pass
        m_pasteboard = std::make_unique<QtPasteboard>();
        m_dir = std::filesystem::temp_directory_path() / ("clipboard-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }

    void TearDown() override
    {
        m_pasteboard.reset();
        std::filesystem::remove_all(m_dir);
    }

    static bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 5s)
    {
        return tamblor::testing::runEventsUntil(predicate, limit);
    }

    // Another application copies: xclip owns the clipboard (in the foreground) with one type.
    std::unique_ptr<ChildProcess> otherAppCopies(const std::string& type, const std::string& bytes)
    {
        const auto file = m_dir / "copied";
        std::ofstream(file, std::ios::binary) << bytes;
        const std::int64_t before = m_pasteboard->changeCount();
        auto xclip = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()});
        // The count moves, and the new owner's type is on offer (an earlier owner that just
        // quit also moves the count).
        const std::string offered = type == "UTF8_STRING" ? "text/plain" : type;
        EXPECT_TRUE(waitFor([&] {
            if (m_pasteboard->changeCount() == before)
                return false;
            const auto types = m_pasteboard->types();
            return std::find(types.begin(), types.end(), offered) != types.end();
        })) << "no change seen for "
            << type;
        return xclip;
    }

    // What another application reads from the clipboard (our main loop serves it meanwhile).
    std::string otherAppReads(const std::string& type)
    {
        std::string text;
        std::atomic<bool> done = false;
        std::thread reader([&] {
            const std::string command = "xclip -o -selection clipboard -t " + type + " 2>/dev/null";
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char buffer[256];
                while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                    text.append(buffer, n);
                ::pclose(pipe);
            }
            done = true;
        });
        waitFor([&] { return done.load(); });
        reader.join();
        return text;
    }

    std::unique_ptr<QtPasteboard> m_pasteboard;
    std::filesystem::path m_dir;
};

std::string pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

TEST_F(QtPasteboardTest, AnotherApplicationsTextIsSeenOnce)
{
    const std::int64_t before = m_pasteboard->changeCount();
    const auto xclip = otherAppCopies("UTF8_STRING", "copied in xclip ✓");
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1);
    EXPECT_EQ(m_pasteboard->string(), "copied in xclip ✓");
    const auto item = CopyWatcher::read(*m_pasteboard);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, CopyWatcher::Kind::text);
    EXPECT_EQ(item->text, "copied in xclip ✓");
}

TEST_F(QtPasteboardTest, OwnWritesMoveTheCountOnceBeforeReturning)
{
    // Another application owned the clipboard; it quits on losing it to our write.
    const auto xclip = otherAppCopies("UTF8_STRING", "the user's text");
    const std::int64_t before = m_pasteboard->changeCount();
    m_pasteboard->setString("dictated text");
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1);
    EXPECT_EQ(otherAppReads("UTF8_STRING"), "dictated text");
    EXPECT_TRUE(waitFor([&] { return !xclip->isRunning(); }));
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1) << "no late second count for our own write";

    m_pasteboard->writeItems({{{"image/png", pngBytes()}, {Pasteboard::plainTextType, "caption"}}});
    EXPECT_EQ(m_pasteboard->changeCount(), before + 2);
    EXPECT_EQ(otherAppReads("image/png"), pngBytes());
}

TEST_F(QtPasteboardTest, ImagesAndFilesFromAnotherApplication)
{
    {
        const auto xclip = otherAppCopies("image/png", pngBytes());
        const auto item = CopyWatcher::read(*m_pasteboard);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, CopyWatcher::Kind::image);
        ASSERT_EQ(item->contents.size(), 1u);
        EXPECT_EQ(item->contents[0].at("image/png"), pngBytes());
    }
    {
        const auto xclip = otherAppCopies("text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n");
        EXPECT_EQ(m_pasteboard->fileUrls(), (std::vector<std::string>{"file:///tmp/a%20b.txt", "file:///tmp/c.txt"}));
        const auto item = CopyWatcher::read(*m_pasteboard);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, CopyWatcher::Kind::files);
        EXPECT_EQ(item->contents.size(), 2u) << "one entry per file";
        // The owner quitting empties the clipboard: a change as well.
        const std::int64_t before = m_pasteboard->changeCount();
        xclip->stop();
        EXPECT_TRUE(waitFor([&] { return m_pasteboard->changeCount() > before; }));
        EXPECT_TRUE(m_pasteboard->types().empty());
    }
    // Writing the files back offers them to file managers as well.
    m_pasteboard->writeItems({{{Pasteboard::uriListType, "file:///tmp/a%20b.txt\r\n"}},
        {{Pasteboard::uriListType, "file:///tmp/c.txt\r\n"}}});
    EXPECT_EQ(otherAppReads("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n");
    EXPECT_EQ(otherAppReads("x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c.txt");
}

TEST_F(QtPasteboardTest, CopyWatcherCollectsTheUsersCopyAndSkipsOurPaste)
{
    QtScheduler scheduler;
    CopyWatcher watcher(scheduler, *m_pasteboard);
    tamblor::testing::LogLines log;
    watcher.start();

    m_pasteboard->setString("our paste");
    TextInserter::markOwnChange(*m_pasteboard);
    waitFor([] { return false; }, 400ms);
    const auto xclip = otherAppCopies("UTF8_STRING", "the user's copy");
    waitFor([] { return false; }, 400ms);
    const auto secret = otherAppCopies("x-kde-passwordManagerHint", "secret");
    waitFor([] { return false; }, 400ms);

    const auto items = watcher.finish();
    ASSERT_EQ(items.size(), 1u) << log.all();
    EXPECT_EQ(items[0].text, "the user's copy");
    EXPECT_EQ(log.containing("Tamblor's own paste, skipped").size(), 1u) << log.all();
    EXPECT_EQ(log.containing("a copy was left out (x-kde-passwordManagerHint)").size(), 1u) << log.all();
}
