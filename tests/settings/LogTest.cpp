#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Text.h"

#include "settings/TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

using namespace tamblor;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tamblor::testing::TestHome::get().reset();
        m_log = Paths::logFile();
        m_previous = m_log.parent_path() / "Tamblor.previous.log";
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        const std::string text = Files::read(m_log);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "the file ends with a line feed";
        return result;
    }

    static void fill(const std::filesystem::path& path, std::size_t size)
    {
        std::filesystem::create_directories(path.parent_path());
        Files::writeAtomically(path, std::string(size, 'x'));
    }

    std::filesystem::path m_log;
    std::filesystem::path m_previous;
};

TEST_F(LogTest, WritesOneLinePerMessageInOrderUnderTheStateFolder)
{
    Log::info("first");
    Log::error("second");
    Log::detail::waitForWrites();

    EXPECT_EQ(m_log, tamblor::testing::TestHome::get().state / "tamblor" / "Tamblor.log");
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    const Regex format("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(INFO|ERROR)\\] (.*)");
    const auto first = format.firstMatch(written[0]);
    const auto second = format.firstMatch(written[1]);
    ASSERT_TRUE(first && format.matchesWhole(written[0])) << written[0];
    ASSERT_TRUE(second && format.matchesWhole(written[1])) << written[1];
    EXPECT_EQ(first->group(written[0], 1), "INFO");
    EXPECT_EQ(first->group(written[0], 2), "first");
    EXPECT_EQ(second->group(written[1], 1), "ERROR");
    EXPECT_EQ(second->group(written[1], 2), "second");
}

TEST_F(LogTest, LinesFromManyThreadsStayWholeAndInEachThreadsOrder)
{
    constexpr int threadCount = 6;
    constexpr int perThread = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                Log::info("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    Log::detail::waitForWrites();

    const Regex format("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[INFO\\] thread (\\d) line (\\d+)");
    std::vector<int> next(threadCount, 0);
    const auto written = lines();
    ASSERT_EQ(written.size(), std::size_t{threadCount * perThread});
    for (const std::string& line : written) {
        const auto match = format.firstMatch(line);
        ASSERT_TRUE(match && format.matchesWhole(line)) << line;
        const int thread = std::stoi(std::string(match->group(line, 1)));
        EXPECT_EQ(std::stoi(std::string(match->group(line, 2))), next[thread]++);
    }
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST_F(LogTest, FolderFileAndRotatedCopyArePrivateWhateverTheyWereBefore)
{
    Log::info("new");
    Log::detail::waitForWrites();
    EXPECT_EQ(modeOf(m_log), 0600u);
    EXPECT_EQ(modeOf(m_log.parent_path()), 0700u);

    // Made looser by hand or by an older program.
    std::filesystem::permissions(m_log.parent_path(), static_cast<std::filesystem::perms>(0755));
    std::filesystem::permissions(m_log, static_cast<std::filesystem::perms>(0644));
    Log::info("existing");
    Log::detail::waitForWrites();
    EXPECT_EQ(modeOf(m_log), 0600u);
    EXPECT_EQ(modeOf(m_log.parent_path()), 0700u);

    fill(m_log, 2'000'001);
    std::filesystem::permissions(m_log, static_cast<std::filesystem::perms>(0644));
    Log::info("rotated");
    Log::detail::waitForWrites();
    EXPECT_EQ(modeOf(m_previous), 0600u);
    EXPECT_EQ(modeOf(m_log), 0600u);
}

TEST_F(LogTest, ALineCutOffByACrashIsEndedBeforeTheNextOne)
{
    std::filesystem::create_directories(m_log.parent_path());
    Files::writeAtomically(m_log, "2026-03-02 14:05:09.123 [INFO] complete\n2026-03-02 14:05:09.456 [INFO] cut of");
    Log::info("next run");
    Log::info("and on");
    Log::detail::waitForWrites();
    const auto written = lines();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[1], "2026-03-02 14:05:09.456 [INFO] cut of");
    EXPECT_TRUE(written[2].ends_with(" [INFO] next run")) << written[2];
    EXPECT_TRUE(written[3].ends_with(" [INFO] and on")) << written[3];

    // An empty file gets no blank first line.
    Files::writeAtomically(m_log, "");
    Log::info("first");
    Log::detail::waitForWrites();
    ASSERT_EQ(lines().size(), 1u);
}

TEST_F(LogTest, ControlCharactersCannotForgeLines)
{
    struct Case {
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"a\nb", "a\\nb"},
        {"x\r\n2026-01-01 00:00:00.000 [ERROR] forged", "x\\r\\n2026-01-01 00:00:00.000 [ERROR] forged"},
        {std::string("tab\tbell\x07"
                     "del\x7f"
                     "nul")
                + '\0' + "end",
            "tab\\tbell\\x07del\\x7fnul\\x00end"},
        {"next\xc2\x85line\xe2\x80\xa8sep", "next\\u0085line\\u2028sep"},
        {"bad \xff byte", "bad \\xff byte"},
        {"Grüße \xf0\x9f\x98\x80 \"quoted\" \\ kept", "Grüße \xf0\x9f\x98\x80 \"quoted\" \\ kept"},
    };
    for (const Case& c : cases)
        Log::info(c.message);
    Log::detail::waitForWrites();

    const auto written = lines();
    ASSERT_EQ(written.size(), std::size(cases));
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string tail = written[i].substr(written[i].find("] ") + 2);
        EXPECT_EQ(tail, cases[i].written);
    }
}

TEST_F(LogTest, RotatesOnlyPastTwoMillionBytes)
{
    fill(m_log, 2'000'000);
    Log::info("appended");
    Log::detail::waitForWrites();
    EXPECT_FALSE(std::filesystem::exists(m_previous));
    EXPECT_GT(std::filesystem::file_size(m_log), 2'000'000u);

    fill(m_log, 2'000'001);
    fill(m_previous, 10); // an older generation is replaced
    Log::info("fresh");
    Log::detail::waitForWrites();
    EXPECT_EQ(std::filesystem::file_size(m_previous), 2'000'001u);
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with("[INFO] fresh"));
}

TEST_F(LogTest, RecreatesADeletedFileAndFolder)
{
    Log::info("before");
    Log::detail::waitForWrites();
    std::filesystem::remove_all(m_log.parent_path());
    Log::info("after");
    Log::detail::waitForWrites();
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with("after"));
}

TEST_F(LogTest, NeverFollowsTheSettingsFolder)
{
    EXPECT_NE(Paths::logFile().parent_path(), Paths::configDir());
    EXPECT_FALSE(Paths::logFile().string().starts_with(Paths::configDir().string()));
}

} // namespace
