// The clipboard through Qt on the test session's X server, with xclip as another application.
#include "platform/linux/QtPasteboard.h"
#include "input/CopyWatcher.h"
#include "input/TextInserterOwnChanges.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimWorkspace.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"

#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "platform/SilentClipboardOwner.h"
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

// Each test gets a fresh pasteboard on the session's real X clipboard. The clipboard is shared
// with the other processes there, so the helpers wait for a change to show before a test relies on
// it.
class QtPasteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tamblor::testing::TestHome::get();
        // Created only inside the desktop session: without a display to connect to,
        // QGuiApplication would end the whole process before the tests could be skipped.
        if (std::getenv("TAMBLOR_TEST_DESKTOP"))
            tamblor::testing::ensureQtApplication<QGuiApplication>();
    }

    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop test session (tests/desktop/session)";
        // A predicate that stays false turns waitFor into a plain pause during which events are
        // handled.
        waitFor([] { return false; }, 200ms); // lets the X events of earlier cases pass
        m_scheduler = std::make_unique<QtScheduler>();
        // Each case's counts differ from those of earlier cases in this process.
        static std::int64_t base = 0;
        // The static outlives the fixture: the first case that runs counts from 1000000, the next
        // from 2000000, so a count remembered from one case can't turn up in another.
        m_pasteboard = std::make_unique<QtPasteboard>(*m_scheduler, base += 1'000'000);
        m_dir = std::filesystem::temp_directory_path() / ("clipboard-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }

    void TearDown() override
    {
        // Gone before the scheduler it refers to. After a skip the pointer is null and the path
        // empty, and both lines do nothing.
        m_pasteboard.reset();
        std::filesystem::remove_all(m_dir);
    }

    static bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 5s)
    {
        return tamblor::testing::runEventsUntil(predicate, limit);
    }

    // Runs a job on the Qt main loop until it ends.
    template <typename T>
    static T run(Task<T> job)
    {
        std::optional<T> result;
        // The task and the pointer are parameters and not captures. The lambda object is gone at
        // the end of this statement, while the detached coroutine may still be suspended;
        // parameters live in its own frame.
        [](Task<T> inner, std::optional<T>* out)
            -> Task<void> { out->emplace(co_await std::move(inner)); }(std::move(job), &result).detach();
        if (!waitFor([&] { return result.has_value(); }, 20s)) {
            ADD_FAILURE() << "the job did not end";
            // There is no T to return, and the detached job still holds a pointer to the local
            // result, so returning from here would let it write into a dead stack frame.
            std::abort();
        }
        return std::move(*result);
    }

    PasteboardContents readNow()
    {
        auto contents = run(m_pasteboard->read());
        EXPECT_TRUE(contents.has_value()) << "the clipboard's owner did not answer";
        // Falls back to empty contents, so the test goes on with the failure recorded.
        return contents.value_or(PasteboardContents{});
    }

    // Another application copies: xclip owns the clipboard (in the foreground) with one type.
    std::unique_ptr<ChildProcess> otherAppCopies(const std::string& type, const std::string& bytes)
    {
        const auto file = m_dir / "copied";
        std::ofstream(file, std::ios::binary) << bytes;
        // Taken before xclip starts, since its copy may be noticed as soon as events are handled.
        const std::int64_t before = m_pasteboard->changeCount();
        auto xclip = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()});
        // The count moves, and the new owner's type is on offer (an earlier owner that just
        // quit also moves the count).
        const std::string offered = type == "UTF8_STRING" || type == "STRING" ? "text/plain" : type;
        EXPECT_TRUE(waitFor([&] {
            // The cheap check comes first: the clipboard is not read until its count has moved.
            if (m_pasteboard->changeCount() == before)
                return false;
            const auto types = readNow().types;
            return std::find(types.begin(), types.end(), offered) != types.end();
        })) << "no change seen for "
            << type;
        // The caller has to keep the process for as long as the contents are needed, because an X
        // clipboard is served by its owner while that runs.
        return xclip;
    }

    // What another application reads from the clipboard (our main loop serves it meanwhile).
    std::string otherAppReads(const std::string& type)
    {
        std::string text;
        std::atomic<bool> done = false;
        // When this process owns the clipboard, xclip gets its data from our main loop. Reading on
        // this thread would block that loop, and the two would wait for each other.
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
        // The join also makes the text safe to read here without a lock, as the reader has
        // finished writing it.
        reader.join();
        return text;
    }

    // Declared before the pasteboard, which refers to it, and so destroyed after it.
    std::unique_ptr<QtScheduler> m_scheduler;
    std::unique_ptr<QtPasteboard> m_pasteboard;
    std::filesystem::path m_dir;
};

// The tests call this again for each comparison and rely on the same image giving the same bytes
// every time.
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
    // Leaves time for a second notice of the same copy, which the exact count below would reveal.
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1);
    const PasteboardContents contents = readNow();
    EXPECT_EQ(contents.string, "copied in xclip ✓");
    // xclip offered UTF8_STRING; it is reported under the one name text/plain, whichever X target
    // the text came from.
    EXPECT_EQ(contents.types, std::vector<std::string>{"text/plain"});
    const auto item = CopyWatcher::read(contents);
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
    // No events are handled between the write and this check, so the count has to move inside
    // setString itself and not when the X server reports the new owner.
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1);
    EXPECT_EQ(otherAppReads("UTF8_STRING"), "dictated text");
    EXPECT_TRUE(waitFor([&] { return !xclip->isRunning(); }));
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1) << "no late second count for our own write";

    m_pasteboard->writeItems({{{"image/png", pngBytes()}, {Pasteboard::plainTextType, "caption"}}});
    // One write is one change, however many types it holds: the image and its caption together add
    // 1.
    EXPECT_EQ(m_pasteboard->changeCount(), before + 2);
    EXPECT_EQ(otherAppReads("image/png"), pngBytes());
}

TEST_F(QtPasteboardTest, ImagesAndFilesFromAnotherApplication)
{
    {
        const auto xclip = otherAppCopies("image/png", pngBytes());
        const auto item = CopyWatcher::read(readNow());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, CopyWatcher::Kind::image);
        ASSERT_EQ(item->contents.size(), 1u);
        EXPECT_EQ(item->contents[0].at("image/png"), pngBytes());
    }
    {
        // The list separates its entries with CR LF and keeps the space escaped as %20. The URLs
        // come back split but still escaped.
        const auto xclip = otherAppCopies("text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n");
        const PasteboardContents contents = readNow();
        EXPECT_EQ(contents.fileUrls, (std::vector<std::string>{"file:///tmp/a%20b.txt", "file:///tmp/c.txt"}));
        const auto item = CopyWatcher::read(contents);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, CopyWatcher::Kind::files);
        EXPECT_EQ(item->contents.size(), 2u) << "one entry per file";
        // The owner quitting empties the clipboard: a change as well.
        const std::int64_t before = m_pasteboard->changeCount();
        // With its owner gone the X clipboard has no contents, so the next read succeeds with an
        // empty list of types.
        xclip->stop();
        EXPECT_TRUE(waitFor([&] { return m_pasteboard->changeCount() > before; }));
        EXPECT_TRUE(readNow().types.empty());
    }
    // Writing the files back offers them to file managers as well.
    m_pasteboard->writeItems({{{Pasteboard::uriListType, "file:///tmp/a%20b.txt\r\n"}},
        {{Pasteboard::uriListType, "file:///tmp/c.txt\r\n"}}});
    // The two items written are joined into a single list, in their order and with the CR LF after
    // each entry.
    EXPECT_EQ(otherAppReads("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n");
    // The format that file managers ask for has the operation on the first line, then the URLs
    // separated by plain newlines, with none at the end.
    EXPECT_EQ(otherAppReads("x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c.txt");
}

TEST_F(QtPasteboardTest, CopyWatcherCollectsTheUsersCopyAndSkipsOurPaste)
{
    CopyWatcher watcher(*m_scheduler, *m_pasteboard);
    tamblor::testing::LogLines log;
    watcher.start();

    m_pasteboard->setString("our paste");
    // Marked straight after the write and before the main loop runs again, so the watcher can't
    // come upon the change while it is still unmarked.
    TextInserter::markOwnChange(*m_pasteboard);
    // Gives the watcher time to take in this change by itself. Copies following at once would
    // replace each other before it had read them.
    waitFor([] { return false; }, 400ms);
    const auto xclip = otherAppCopies("UTF8_STRING", "the user's copy");
    waitFor([] { return false; }, 400ms);
    // A type by which password managers mark what they copy. The watcher has to leave such a copy
    // out and log the type, not the contents.
    const auto secret = otherAppCopies("x-kde-passwordManagerHint", "secret");
    waitFor([] { return false; }, 400ms);

    const auto items = run(watcher.finish());
    // Three changes went by: our own paste, the user's copy and the marked secret. One of them is
    // kept.
    ASSERT_EQ(items.size(), 1u) << log.all();
    EXPECT_EQ(items[0].text, "the user's copy");
    EXPECT_EQ(log.containing("Tamblor's own paste, skipped").size(), 1u) << log.all();
    EXPECT_EQ(log.containing("a copy was left out (x-kde-passwordManagerHint)").size(), 1u) << log.all();
}

TEST_F(QtPasteboardTest, OurOwnClipboardIsReadWithoutAskingTheServer)
{
    // Both types belong to one item. The plain text also fills the string of the contents, and the
    // type of our own comes back with its bytes unchanged.
    m_pasteboard->writeItems({{{Pasteboard::plainTextType, "ours"}, {"application/x-ours", "token"}}});
    const PasteboardContents contents = readNow();
    EXPECT_EQ(contents.string, "ours");
    ASSERT_EQ(contents.items.size(), 1u);
    EXPECT_EQ(contents.items[0].at("application/x-ours"), "token");
}

TEST_F(QtPasteboardTest, LargeCopiesComeInPiecesAndTooLargeOnesAreLeftOut)
{
    std::string big;
    // Numbered lines make a lost, repeated or swapped piece visible in the comparison. The check
    // mark takes three bytes in UTF-8, so a piece may end in the middle of a character.
    for (int i = 0; big.size() < 3'000'000; ++i)
        big += "line " + std::to_string(i) + " of a long copy ✓\n";
    const auto xclip = otherAppCopies("UTF8_STRING", big);
    EXPECT_EQ(readNow().string, big) << "read through the INCR protocol";

    X11SelectionReader reader;
    // The limit of 1000000 bytes is below the 3000000 on offer. The read as a whole still succeeds
    // and names the type; just the data is missing.
    const auto formats = reader.read(X11SelectionReader::Clock::now() + Pasteboard::readLimit, 1'000'000);
    ASSERT_TRUE(formats.has_value());
    ASSERT_EQ(formats->size(), 1u);
    EXPECT_EQ((*formats)[0].type, "text/plain");
    EXPECT_EQ((*formats)[0].data, std::nullopt) << "more than the limit";
    // A limit equal to the size is enough, so the boundary itself is allowed. The same reader is
    // used on purpose: leftovers of the refused transfer would spoil this read.
    const auto again = reader.read(X11SelectionReader::Clock::now() + Pasteboard::readLimit, big.size());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->at(0).data, big) << "the reader is in step again after leaving data out";
}

TEST_F(QtPasteboardTest, Latin1TextIsReadAsUtf8)
{
    // The STRING type of X is Latin-1, where é is the single byte E9. Read as UTF-8 it has to
    // become the two bytes C3 A9.
    const auto xclip = otherAppCopies("STRING", "caf\xE9");
    EXPECT_EQ(readNow().string, "caf\u00E9");
}

// Measures the longest time between two ticks of the main loop.
class TickGaps final {
public:
    explicit TickGaps(Scheduler& scheduler)
        : m_scheduler(scheduler)
        , m_last(Scheduler::Clock::now())
    {
        // Starts the chain of ticks, after the start time has been set.
        next();
    }
    // The pending callback holds a pointer to this object and must not run once it is gone.
    ~TickGaps() { m_scheduler.cancelTimer(m_timer); }

    // Covers the gaps that have ended. One still going on is counted at its next tick, and before
    // the first tick the result is zero.
    Scheduler::Duration longest() const { return m_longest; }

private:
    void next()
    {
        // Each tick asks for the next one, so on a free loop the gaps stay near 10 ms. A loop
        // blocked for 200 ms can't run the callback in that time and shows a gap of at least about
        // that length.
        m_timer = m_scheduler.schedule(10ms, [this] {
            const auto now = Scheduler::Clock::now();
            m_longest = std::max<Scheduler::Duration>(m_longest, now - m_last);
            m_last = now;
            next();
        });
    }

    Scheduler& m_scheduler;
    Scheduler::TimePoint m_last;
    Scheduler::Duration m_longest{};
    Scheduler::TimerId m_timer = 0;
};

TEST_F(QtPasteboardTest, AnOwnerThatNeverAnswersHoldsUpNeitherTheMainLoopNorAnInsertionNorCopyWatching)
{
    tamblor::testing::LogLines log;
    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keys;
    WorkerPool background(m_scheduler.get(), 1, "clipboard-test");
    // Accessibility, workspace and keys are simulated, while the clipboard and the scheduler are
    // real: the silent owner is met on the real X clipboard, and the paste is merely recorded.
    const TextDesktop desktop{
        &accessibility, &workspace, &keys, m_pasteboard.get(), m_scheduler.get(), &background, {}};
    CopyWatcher watcher(*m_scheduler, *m_pasteboard);
    watcher.start();

    const std::int64_t before = m_pasteboard->changeCount();
    tamblor::testing::SilentClipboardOwner owner;
    ASSERT_TRUE(owner.ownsClipboard());
    ASSERT_TRUE(waitFor([&] { return m_pasteboard->changeCount() != before; }));

    TickGaps gaps(*m_scheduler);
    // Copy watching notices the change and starts reading it; the dictation is inserted meanwhile.
    waitFor([] { return false; }, 300ms);
    Config::Output output;
    // Restoring requires the old contents to be read before the dictation replaces them, which is
    // what brings the insertion up against the silent owner.
    output.restoreClipboard = true;
    output.restoreDelayMs = 50;
    std::optional<bool> inserted;
    // The insertion returns nothing, so this wrapper sets a flag when it has ended. Detached, it
    // runs alongside the copy watching below.
    [](Task<void> job, std::optional<bool>* out) -> Task<void> {
        co_await std::move(job);
        out->emplace(true);
    }(TextInserter::insert(desktop, "dictated words", output), &inserted)
                                                        .detach();
    std::optional<std::vector<CopyWatcher::Item>> copied;
    [](Task<std::vector<CopyWatcher::Item>> job, std::optional<std::vector<CopyWatcher::Item>>* out)
        -> Task<void> { out->emplace(co_await std::move(job)); }(watcher.finish(), &copied).detach();
    // Both jobs have to end although no answer ever comes. Each read gives up at its own limit,
    // and three limits leave room for that.
    ASSERT_TRUE(waitFor([&] { return inserted && copied; }, 3 * Pasteboard::readLimit));

    EXPECT_EQ(inserted, true);
    EXPECT_EQ(keys.posted().size(), 1u) << "the paste went out";
    EXPECT_TRUE(copied->empty());
    // The clipboard now belongs to this process, so it can be read again. The restore delay has
    // nothing to put back and leaves the dictated text in place.
    EXPECT_EQ(readNow().string, "dictated words") << "nothing to restore: the dictation stays";
    EXPECT_EQ(log.containing("Clipboard: the application that owns it didn't answer; nothing to restore").size(), 1u)
        << log.all();
    EXPECT_EQ(log.containing("Include what you copy: the application that owns the clipboard didn't answer").size(), 1u)
        << log.all();
    background.shutdown();
    // A read that waited on the main thread would hold it for as long as the owner is given;
    // shorter gaps come from a busy machine.
    EXPECT_LT(gaps.longest(), Pasteboard::readLimit / 2)
        << "the main loop was held up for " << std::chrono::duration<double, std::milli>(gaps.longest()).count()
        << " ms";
}
