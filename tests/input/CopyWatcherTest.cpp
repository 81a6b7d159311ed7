/*
 * Runs a clipboard watcher against a simulated pasteboard and a virtual clock, so polls, slow
 * reads and shutdown take no real time. A typical case calls start(), makes copies with copy(),
 * which also moves the clock on to a poll, and ends with finished() to collect the items. The
 * checks look at those items, at the log lines and at how often the pasteboard was read. The plain
 * tests at the end cover the static helpers and the list of own pasteboard changes, which is
 * shared by the whole process.
 */
#include "input/CopyWatcher.h"

#include "platform/sim/SimPasteboard.h"
#include "support/VirtualScheduler.h"
#include "input/TextInserterOwnChanges.h"

#include "settings/LogLines.h"
#include "settings/TestHome.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace std::chrono_literals;
using Kind = CopyWatcher::Kind;

namespace {

// Builds one item with a single representation. Copies with several types or several items are
// written out as nested braces in the tests.
PasteboardItem textItem(const std::string& text)
{
    return {{Pasteboard::plainTextType, text}};
}

class CopyWatcherTest : public ::testing::Test {
protected:
    CopyWatcherTest() { tamblor::testing::TestHome::get(); }

    // Replaces the clipboard and then lets 150 ms pass, enough for a running watcher to poll. Two
    // calls in a row are therefore seen as two changes, while a bare copyFromOtherApp() leaves its
    // change for a later poll or for finish().
    void copy(std::vector<PasteboardItem> items)
    {
        pasteboard.copyFromOtherApp(std::move(items));
        scheduler.advance(150ms);
    }

    // Finishes the watcher, running the virtual clock through whatever it waits for.
    std::vector<CopyWatcher::Item> finished()
    {
        // Empty means finish() has not answered yet, which differs from an answer with no items.
        std::optional<std::vector<CopyWatcher::Item>> items;
        // The lambda captures nothing on purpose: it is a coroutine, and captures would live in
        // the temporary lambda object, gone after this statement. Parameters are kept in the
        // coroutine's own frame.
        [](Task<std::vector<CopyWatcher::Item>> job, std::optional<std::vector<CopyWatcher::Item>>* out)
            -> Task<void> { out->emplace(co_await std::move(job)); }(watcher.finish(), &items).detach();
        // Work that is ready runs first, and the clock jumps to the next timer only while the
        // answer is still missing. With no timer left nothing could wake the coroutine, so the
        // case fails instead of looping forever.
        while (!items) {
            scheduler.runPending();
            if (!items && !scheduler.advanceToNextTimer()) {
                ADD_FAILURE() << "finish() never ends";
                return {};
            }
        }
        return std::move(*items);
    }

    // Each case's counts differ from those of earlier cases in this process.
    static std::int64_t nextBase()
    {
        // Raised before it is returned, so the first fixture starts at 1,000,000 and the second at
        // 2,000,000. Own changes are remembered by count in static state, and a count used twice
        // could make a foreign copy look like an own one.
        static std::int64_t base = 0;
        return base += 1'000'000;
    }

    VirtualScheduler scheduler;
    SimPasteboard pasteboard{nextBase()};
    // Declared last because it is built from the two members above and has to be destroyed before
    // them.
    CopyWatcher watcher{scheduler, pasteboard};
};

} // namespace

TEST_F(CopyWatcherTest, CollectsTextImagesAndFilesInOrder)
{
    // Copied before start(), so it must be neither reported nor collected.
    pasteboard.copyFromOtherApp({textItem("already there")});
    std::vector<std::size_t> counts;
    watcher.onChange = [&counts](std::size_t count) { counts.push_back(count); };
    tamblor::testing::LogLines log;
    watcher.start();
    scheduler.advance(300ms);
    EXPECT_TRUE(counts.empty()) << "what was on the clipboard before does not count";

    copy({textItem("  first copy\n")});
    copy({{{"image/png", "PNG-BYTES"}, {Pasteboard::plainTextType, "caption"}}});
    // One copy of three items, which has to become a single entry with three contents.
    copy({{{Pasteboard::uriListType, "file:///home/u/a.txt\r\n"}},
        {{Pasteboard::uriListType, "file:///home/u/b.txt\r\n"}},
        {{Pasteboard::uriListType, "file:///home/u/c.txt\r\n"}}});
    // The clock is not advanced here, so only the last look taken by finish() can find this copy.
    // The 4 in the counts below shows that onChange fires for it too.
    pasteboard.copyFromOtherApp({textItem("last, seen by finish")});

    const std::vector<CopyWatcher::Item> items = finished();
    EXPECT_FALSE(watcher.isWatching());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, Kind::text);
    EXPECT_EQ(items[0].text, "  first copy\n") << "kept exactly as copied";
    EXPECT_EQ(items[1].kind, Kind::image) << "image + text is an image";
    EXPECT_EQ(items[1].text, std::nullopt);
    EXPECT_EQ(items[1].contents,
        (std::vector<PasteboardItem>{{{"image/png", "PNG-BYTES"}, {Pasteboard::plainTextType, "caption"}}}));
    EXPECT_EQ(items[2].kind, Kind::files);
    EXPECT_EQ(items[2].contents.size(), 3u) << "one entry per file";
    EXPECT_EQ(items[3].text, "last, seen by finish");
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 4}));
    // The number includes the image itself: one text came before it, hence 2.
    EXPECT_EQ(log.containing("Copied during dictation: image (2 so far)").size(), 1u) << log.all();
    EXPECT_TRUE(finished().empty()) << "finish hands the items over";
}

TEST_F(CopyWatcherTest, SkipsOwnWritesRepeatsAndConcealedCopies)
{
    tamblor::testing::LogLines log;
    watcher.start();

    pasteboard.setString("our own paste");
    // Marks the pasteboard's current change count, so it has to follow the write and come before
    // the next poll.
    TextInserter::markOwnChange(pasteboard);
    scheduler.advance(150ms);

    copy({textItem("twice")});
    // The same text again adds no item. It is not logged as left out either: the first such line
    // below belongs to the password hint copy that follows.
    copy({textItem("twice")});
    copy({{{Pasteboard::plainTextType, "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}});
    copy({{{Pasteboard::plainTextType, "pw"}, {"org.nspasteboard.ConcealedType", ""},
        {"com.apple.pasteboard.promised-file-url", ""}}});
    copy({{{"application/x-unknown", "bytes"}}});
    copy({textItem("   \n ")});

    const auto items = finished();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "twice");
    EXPECT_EQ(log.containing("Include what you copy: Tamblor's own paste, skipped").size(), 1u) << log.all();
    const auto leftOut = log.containing("Include what you copy: a copy was left out (");
    // The four are the password hint, the concealed type, the unknown type and the text of blanks
    // only.
    ASSERT_EQ(leftOut.size(), 4u) << log.all();
    EXPECT_NE(leftOut[0].find("(text/plain;charset=utf-8, x-kde-passwordManagerHint)"), std::string::npos)
        << leftOut[0];
    // The log shows type names without their "org." or "com.apple." prefix, but in the order of
    // the full names. That is why pasteboard comes before nspasteboard here.
    EXPECT_NE(leftOut[1].find("(pasteboard.promised-file-url, nspasteboard.ConcealedType, text/plain;charset=utf-8)"),
        std::string::npos)
        << leftOut[1];
    EXPECT_EQ(log.containing("hunter2").size(), 0u) << "a secret never reaches the log";
}

TEST_F(CopyWatcherTest, AnEleventhCopyIsIgnoredSilently)
{
    watcher.start();
    for (int i = 1; i <= 10; ++i)
        copy({textItem("copy " + std::to_string(i))});
    // Capturing starts after the tenth copy, so the lines of the first ten do not count and the
    // silence covers the eleventh and finish().
    tamblor::testing::LogLines log;
    copy({textItem("copy 11")});
    const auto items = finished();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.back().text, "copy 10");
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(CopyWatcherTest, StopsByItselfWhenTheRecordingEnds)
{
    bool active = true;
    watcher.isActive = [&active] { return active; };
    watcher.start();
    copy({textItem("kept for now")});
    // Taken after the first copy was collected. The 450 ms that follow leave time for further
    // polls, which must notice the unchanged clipboard without reading its contents.
    const int readsBefore = pasteboard.reads();
    scheduler.advance(450ms);
    EXPECT_EQ(pasteboard.reads(), readsBefore) << "an unchanged clipboard is not read";

    tamblor::testing::LogLines log;
    active = false;
    scheduler.advance(150ms);
    EXPECT_FALSE(watcher.isWatching());
    // No timer may stay behind, or a stopped watcher would go on polling.
    EXPECT_EQ(scheduler.timerCount(), 0u);
    EXPECT_EQ(log.containing("Include what you copy: the recording ended; stopped watching").size(), 1u);
    EXPECT_TRUE(finished().empty()) << "a watcher that stopped by itself hands over nothing";
}

TEST_F(CopyWatcherTest, ASlowOrHungClipboardOwnerNeverHoldsUpTheMainThread)
{
    tamblor::testing::LogLines log;
    watcher.start();
    // The owner takes a while: the copy is collected once it answers.
    pasteboard.setOwnerDelay(scheduler, 600ms);
    copy({textItem("slow")});
    // The read starts at a poll within the 150 ms of copy(), so another 600 ms is enough for the
    // answer to arrive.
    scheduler.advance(600ms);
    // A hung owner: the copy is left out after the read limit; nothing else waits for it.
    pasteboard.setOwnerDelay(scheduler, Pasteboard::readLimit);
    copy({textItem("hung")});
    scheduler.advance(Pasteboard::readLimit);
    pasteboard.setOwnerDelay(scheduler, 0ms);
    copy({textItem("quick")});
    const auto items = finished();
    ASSERT_EQ(items.size(), 2u) << log.all();
    EXPECT_EQ(items[0].text, "slow");
    EXPECT_EQ(items[1].text, "quick");
    EXPECT_EQ(log.containing("Include what you copy: the application that owns the clipboard didn't answer; a copy "
                             "was left out")
                  .size(),
        1u)
        << log.all();
}

TEST_F(CopyWatcherTest, FinishWaitsForACopyBeingReadAndTakesOneLastLook)
{
    watcher.start();
    pasteboard.setOwnerDelay(scheduler, 1s);
    copy({textItem("being read")}); // a poll started reading it
    // The first read still has most of its second to go. finish() has to wait for it and then read
    // once more, with the same delay, to get this text.
    pasteboard.copyFromOtherApp({textItem("copied right before the end")});
    const auto items = finished();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "being read");
    EXPECT_EQ(items[1].text, "copied right before the end");
}

TEST_F(CopyWatcherTest, AReadThatEndsAfterTheWatcherIsGoneChangesNothing)
{
    // A separate watcher on the heap, so that it can be destroyed in the middle of a read.
    auto owned = std::make_unique<CopyWatcher>(scheduler, pasteboard);
    owned->start();
    pasteboard.setOwnerDelay(scheduler, 1s);
    copy({textItem("copied")});
    std::optional<std::vector<CopyWatcher::Item>> items;
    [](Task<std::vector<CopyWatcher::Item>> job, std::optional<std::vector<CopyWatcher::Item>>* out)
        -> Task<void> { out->emplace(co_await std::move(job)); }(owned->finish(), &items).detach();
    // Both the read and finish() are still waiting here. The waiting caller must still get an
    // answer, an empty list, and must not be left suspended.
    owned.reset();
    scheduler.advance(3s);
    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(items->empty());
}

TEST(CopyWatcherStatics, Applies)
{
    struct Case {
        const char* setting;
        const char* style;
        bool expected;
    };
    // "always" ignores the style, while "aiAndCode" accepts code and prompt in either letter case
    // but not email. An unknown setting still gives true for code, so it is not taken for "off".
    for (const Case c :
        {Case{"always", "email", true}, Case{"aiAndCode", "Code", true}, Case{"aiAndCode", "prompt", true},
            Case{"aiAndCode", "email", false}, Case{"something", "code", true}, Case{"off", "code", false}}) {
        EXPECT_EQ(CopyWatcher::applies(c.setting, c.style), c.expected) << c.setting << "/" << c.style;
    }
}

TEST(CopyWatcherStatics, Appending)
{
    struct Case {
        std::vector<std::string> texts;
        const char* transcript;
        const char* expected;
    };
    // The fence is one backtick longer than the longest run inside the text, and at least three
    // long: a run of 3 gives 4, a run of 4 gives 5. Each text gets its own length, so "x" is back
    // to three. Texts are trimmed and blank ones dropped; if none remain, the transcript comes
    // back untouched, trailing blanks included. A blank transcript leaves no empty lines in front.
    const Case cases[] = {
        {{"let x = 1"}, "Fix this. \n", "Fix this.\n\nCopied text:\n```\nlet x = 1\n```"},
        {{"a ```code``` b"}, "See", "See\n\nCopied text:\n````\na ```code``` b\n````"},
        {{"````", "x"}, "T", "T\n\nCopied text:\n`````\n````\n`````\n\nCopied text:\n```\nx\n```"},
        {{"  \n", ""}, "Unchanged  ", "Unchanged  "},
        {{" one "}, "", "Copied text:\n```\none\n```"},
        {{"one"}, " \n ", "Copied text:\n```\none\n```"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyWatcher::appending(c.texts, c.transcript), c.expected) << c.transcript;
}

TEST(CopyWatcherStatics, KindOrder)
{
    using Types = std::vector<std::string>;
    // The flags say whether there is text and whether there are files. Files win over an image and
    // an image wins over text.
    EXPECT_EQ(CopyWatcher::kind(Types{"image/png", "text/uri-list"}, true, true), Kind::files);
    EXPECT_EQ(CopyWatcher::kind(Types{"text/plain", "image/jpeg"}, true, false), Kind::image);
    EXPECT_EQ(CopyWatcher::kind(Types{"text/plain"}, true, false), Kind::text);
    EXPECT_EQ(CopyWatcher::kind(Types{}, false, true), Kind::files);
    EXPECT_EQ(CopyWatcher::kind(Types{}, false, false), std::nullopt);
    // A transient marker overrules everything else, even files.
    EXPECT_EQ(CopyWatcher::kind(Types{"image/png", "org.nspasteboard.TransientType"}, true, true), std::nullopt);
}

TEST(TextInserterOwnChanges, KeepsTheNewestTwenty)
{
    SimPasteboard pasteboard;
    for (int i = 0; i < 25; ++i) {
        pasteboard.setString("write");
        TextInserter::markOwnChange(pasteboard);
    }
    // The list is static and may hold entries from earlier cases, but 25 writes push those out.
    // With the newest count n, it runs from n - 19 to n, and n - 20 has just dropped off.
    const auto& changes = TextInserter::ownChanges();
    ASSERT_EQ(changes.size(), 20u);
    EXPECT_EQ(changes.front(), pasteboard.changeCount() - 19);
    EXPECT_EQ(changes.back(), pasteboard.changeCount());
    EXPECT_FALSE(TextInserter::isOwnChange(pasteboard.changeCount() - 20));
}
