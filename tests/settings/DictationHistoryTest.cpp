#include "settings/DictationHistory.h"
#include "settings/IsoDate.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::LogLines;
using testing::TestHome;
using WallTime = DictationHistory::WallTime;

const WallTime now = *IsoDate::parse("2026-03-02T14:05:09Z");

class DictationHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        file = TestHome::get().config / "history.json";
    }

    DictationHistory make()
    {
        DictationHistory history(file, [this] { return clock; });
        history.onChange = [this] { ++changes; };
        return history;
    }

    static SavedDictation entry(std::string text, WallTime date)
    {
        SavedDictation saved;
        saved.text = std::move(text);
        saved.date = date;
        return saved;
    }

    nlohmann::json onDisk() const { return nlohmann::json::parse(Files::read(file)); }

    // What a save cut off by a crash leaves beside the file.
    std::filesystem::path leaveTornSave(const std::string& suffix = "k1ll3dm1dw") const
    {
        const auto torn = TestHome::get().config / (".history.json.tmp-" + suffix);
        Files::writeAtomically(torn, R"([{"text":"a private dictati)", Files::Access::Private);
        return torn;
    }

    std::filesystem::path file;
    WallTime clock = now;
    int changes = 0;
};

TEST_F(DictationHistoryTest, AddTrimsSkipsBlankAndAdjacentDuplicates)
{
    auto history = make();
    history.add(" \t word \n", std::nullopt, "Editor", "org.example.Editor", now);
    history.add("word", std::nullopt, "Editor", "org.example.Editor", now + 1s);
    history.add(" \n\t", std::nullopt, "Editor", "", now + 2s);
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].text, "word");
    EXPECT_EQ(changes, 1);
    history.add("other", std::nullopt, "", "", now + 3s);
    history.add("word", std::nullopt, "", "", now + 4s); // not adjacent any more
    EXPECT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.entries()[0].text, "word");
}

TEST_F(DictationHistoryTest, FileIsPrivateCompactWithWholeSecondUtcDates)
{
    auto history = make();
    history.add("They're going.", std::string("their going"), "Editor", "org.example.Editor", now + 750ms);
    history.add("Hello World!", std::string("hello, world"), "", "", now + 2s);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = Files::read(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto json = nlohmann::json::parse(text);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[1]["date"], "2026-03-02T14:05:09Z");
    EXPECT_EQ(json[1]["original"], "their going");
    EXPECT_EQ(json[1]["appID"], "org.example.Editor");
    EXPECT_EQ(json[0]["id"].get<std::string>().size(), 36u);
    EXPECT_FALSE(json[0].contains("original")); // differs only by case, spacing and punctuation

    const auto reloaded = make();
    ASSERT_EQ(reloaded.entries().size(), 2u);
    EXPECT_EQ(reloaded.entries()[1].date, now); // the fraction is gone
    EXPECT_EQ(reloaded.entries()[0].id, history.entries()[0].id);
}

TEST_F(DictationHistoryTest, PausedOffOrPreviewWriteNothing)
{
    const Config::HistorySettings paused{7, true};
    const Config::HistorySettings off{0, false};
    for (const auto& settings : {paused, off}) {
        auto history = make();
        history.apply(settings);
        history.add("text", std::nullopt, "", "", now);
        EXPECT_TRUE(history.entries().empty());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    auto preview = make();
    preview.previewOnly = true;
    preview.add("text", std::nullopt, "", "", now);
    preview.setEntries({entry("sample", now)});
    preview.deleteEntry(QUuid::createUuid());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DictationHistoryTest, KeepsExactlySevenDaysAndDropsOneSecondMore)
{
    auto history = make();
    history.setEntries({entry("fresh", now - 1h), entry("edge", now - 7 * 24h), entry("old", now - 7 * 24h - 1s)});
    LogLines log;
    history.apply({7, false});
    ASSERT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.entries()[1].text, "edge");
    EXPECT_EQ(log.containing("History: removed 1 entries older than 7 days").size(), 1u);
    EXPECT_EQ(onDisk().size(), 2u);
}

TEST_F(DictationHistoryTest, VeryLongKeepTimesKeepEverything)
{
    for (const std::int64_t keepDays : {36500LL, 99999LL, 100000LL, 1000000LL, 1LL << 50}) {
        auto history = make();
        history.setEntries({entry("fresh", now - 1h), entry("last year", now - 365 * 24h)});
        history.apply({keepDays, false});
        EXPECT_EQ(history.entries().size(), 2u) << keepDays;
    }
}

TEST_F(DictationHistoryTest, CapsAtTheNewestFiveThousand)
{
    auto history = make();
    std::vector<SavedDictation> many;
    for (int i = 0; i < 5001; ++i)
        many.push_back(entry("entry " + std::to_string(i), now - std::chrono::seconds(i)));
    history.setEntries(many);
    history.add("newest", std::nullopt, "", "", now);
    ASSERT_EQ(history.entries().size(), DictationHistory::maxEntries);
    EXPECT_EQ(history.entries().front().text, "newest");
    EXPECT_EQ(history.entries().back().text, "entry 4998");
}

TEST_F(DictationHistoryTest, ApplyCallsBackOnlyWhenSomethingChanged)
{
    auto history = make();
    history.apply({7, false}); // identical, nothing to prune
    EXPECT_EQ(changes, 0);
    history.apply({7, true}); // only paused changes: a callback, no write
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    history.apply({0, true}); // off with no entries and no file: nothing
    EXPECT_EQ(changes, 1);
}

TEST_F(DictationHistoryTest, TurningOffDeletesTheFileItsUnreadableCopyAndTornSaves)
{
    Files::writeAtomically(file, "[]");
    Files::writeAtomically(TestHome::get().config / "history.unreadable.json", "x");
    auto history = make();
    const auto torn = leaveTornSave();
    LogLines log;
    history.apply({0, false});
    EXPECT_FALSE(std::filesystem::exists(torn));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(TestHome::get().config / "history.unreadable.json"));
    EXPECT_EQ(log.containing("History: turned off, saved history deleted").size(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST_F(DictationHistoryTest, ClearRemovesEverythingAndLeavesNoFile)
{
    auto history = make();
    history.add("one", std::nullopt, "", "", now);
    history.add("two", std::nullopt, "", "", now);
    Files::writeAtomically(TestHome::get().config / "history.unreadable.json", "x");
    const auto torn = leaveTornSave();
    LogLines log;
    history.clear();
    EXPECT_FALSE(std::filesystem::exists(torn));
    EXPECT_TRUE(history.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(TestHome::get().config / "history.unreadable.json"));
    EXPECT_EQ(log.containing("History: cleared all 2 entries by hand").size(), 1u);
}

TEST_F(DictationHistoryTest, LoadingRemovesTornSavesButNotAWriteInProgress)
{
    Files::writeAtomically(file, R"([{"date":"2026-03-02T14:05:09Z","text":"kept"}])", Files::Access::Private);
    const auto torn = leaveTornSave();
    // Another copy of the program writing at this moment holds its temporary file locked.
    const auto writing = leaveTornSave("wr1t1ngn0w");
    const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto history = make();
    ::close(held);
    EXPECT_EQ(history.entries().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(torn));
    EXPECT_TRUE(std::filesystem::exists(writing));
}

TEST_F(DictationHistoryTest, DeletingAnUnknownIdStillLogsAndRewrites)
{
    auto history = make();
    history.add("one", std::nullopt, "", "", now);
    std::filesystem::remove(file);
    LogLines log;
    history.deleteEntry(QUuid::createUuid());
    EXPECT_EQ(log.containing("History: deleted an entry by hand (1 left)").size(), 1u);
    EXPECT_EQ(onDisk().size(), 1u);
}

TEST_F(DictationHistoryTest, UnreadableFileIsCopiedAsideAndReplacedAtTheNextStart)
{
    const std::string broken = R"([{"id":"6E8C5F6A-1111-4222-8333-944455556666","text":"no date"}])";
    Files::writeAtomically(file, broken);
    LogLines log;
    auto history = make();
    EXPECT_TRUE(history.entries().empty());
    const auto copy = TestHome::get().config / "history.unreadable.json";
    EXPECT_EQ(Files::read(copy), broken);
    EXPECT_EQ(Files::read(file), broken); // stays until the next save
    EXPECT_EQ(log.containing("History: couldn't read history.json (").size(), 1u);
    EXPECT_EQ(log.containing("kept a copy as history.unreadable.json").size(), 1u);

    Files::writeAtomically(file, "not json");
    (void)make();
    EXPECT_EQ(Files::read(copy), "not json");
    // The first rescued copy is not lost: it moved aside under a name with its time.
    std::vector<std::string> older;
    for (const auto& item : std::filesystem::directory_iterator(TestHome::get().config)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with("history.unreadable-") && name.ends_with(".json"))
            older.push_back(Files::read(item.path()));
    }
    EXPECT_EQ(older, std::vector<std::string>{broken});
    EXPECT_EQ(
        log.containing("History: moved the older copy history.unreadable.json to history.unreadable-").size(), 1u);
}

TEST_F(DictationHistoryTest, WithoutACopyTheUnreadableFileIsNeverOverwritten)
{
    Files::writeAtomically(file, "{broken");
    // A folder in the copy's place that cannot be removed: the copy fails.
    std::filesystem::create_directories(TestHome::get().config / "history.unreadable.json" / "inside");
    LogLines log;
    auto history = make();
    history.add("new dictation", std::nullopt, "", "", now);
    EXPECT_EQ(Files::read(file), "{broken");
    EXPECT_FALSE(log.containing("nor keep a copy of it").empty());
    EXPECT_FALSE(log.containing("Couldn't save history.json").empty());

    history.clear(); // the user's own choice to drop the history: afterwards it saves again
    history.add("after clear", std::nullopt, "", "", now);
    EXPECT_EQ(onDisk().size(), 1u);
}

TEST_F(DictationHistoryTest, ReadingIsTolerantPerKeyButNeedsTheDate)
{
    Files::writeAtomically(file, R"([{"date":"2026-03-02T14:05:09Z","extra":1}])");
    const auto history = make();
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_FALSE(history.entries()[0].id.isNull());
    EXPECT_EQ(history.entries()[0].text, "");
    EXPECT_EQ(history.entries()[0].original, std::nullopt);

    for (const char* text : {R"([{"date":"2026-03-02T14:05:09.5Z"}])", R"([{"date":"2026-03-02T14:05:09+01:00"}])",
             R"([{"date":"2026-03-02T14:05:09Z","text":5}])"}) {
        Files::writeAtomically(file, text);
        EXPECT_TRUE(make().entries().empty()) << text;
    }
}

} // namespace
} // namespace tamblor
