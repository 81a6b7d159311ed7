/*
 * Tests the two settings stores through their shared interface, then the JSON file store alone.
 * The shared tests write through store and check what reread() returns, which for the file store
 * is a new object loaded from disk. Where the later tests need a change to be on disk, they call
 * flush() or let the store be destroyed; either must finish the writing.
 */
#include "platform/JsonFileUserDefaults.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tamblor {
namespace {

using Json = nlohmann::ordered_json;

class TempFolder final {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-defaults-XXXXXX").string();
        // mkdtemp() replaces the X's in the buffer it is given, so pattern must be writable.
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Both stores behave alike: the file one as it would after a restart.
class UserDefaultsTest : public ::testing::TestWithParam<bool> {
protected:
    UserDefaultsTest()
    {
        // The tamblor folder does not exist yet; the file store has to create it.
        if (GetParam())
            store = std::make_unique<JsonFileUserDefaults>(folder.path / "tamblor" / "defaults.json");
        else
            store = std::make_unique<MemoryUserDefaults>();
    }

    // The file store read back from disk; the memory store as it is.
    UserDefaults& reread()
    {
        if (GetParam()) {
            const auto path = static_cast<JsonFileUserDefaults&>(*store).file();
            // The old store must be gone before the new one opens the file, because its destructor
            // writes what is still pending. Assigning over it would build the new one first, which
            // could read too early.
            store.reset();
            store = std::make_unique<JsonFileUserDefaults>(path);
        }
        return *store;
    }

    // Declared before store and so destroyed after it: the store's last write still finds its
    // folder.
    TempFolder folder;
    std::unique_ptr<UserDefaults> store;
};

TEST_P(UserDefaultsTest, TypedReadsTakeOnlyTheirType)
{
    store->setValue("flag", true);
    store->setValue("real", 0.25);
    store->setValue("whole", 3);
    store->setValue("wholeReal", 3.0);
    store->setValue("text", "2026-03-02T10:00:00Z");
    store->setValue("list", Json::array({1, 2}));
    // JSON has no form for NaN, so both stores must read it back as none of the types.
    store->setValue("notFinite", std::numeric_limits<double>::quiet_NaN());
    UserDefaults& read = reread();

    // nullopt marks a read that must refuse the value. 3 and 3.0 both pass as number and integer,
    // 0.25 only as number, and true is not taken for 1.
    const struct {
        const char* key;
        std::optional<bool> boolean;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
        std::optional<std::string> string;
    } cases[] = {
        {"flag", true, std::nullopt, std::nullopt, std::nullopt},
        {"real", std::nullopt, 0.25, std::nullopt, std::nullopt},
        {"whole", std::nullopt, 3.0, 3, std::nullopt},
        {"wholeReal", std::nullopt, 3.0, 3, std::nullopt},
        {"text", std::nullopt, std::nullopt, std::nullopt, "2026-03-02T10:00:00Z"},
        {"list", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"notFinite", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read.boolean(c.key), c.boolean) << c.key;
        EXPECT_EQ(read.number(c.key), c.number) << c.key;
        EXPECT_EQ(read.integer(c.key), c.integer) << c.key;
        EXPECT_EQ(read.string(c.key), c.string) << c.key;
    }
    EXPECT_EQ(read.value("list"), Json::array({1, 2}));
    EXPECT_EQ(read.value("absent"), std::nullopt);
}

TEST_P(UserDefaultsTest, RemovedValuesStayRemoved)
{
    store->setValue("a", 1);
    store->setValue("b", 2);
    store->removeValue("a");
    store->removeValue("never-set");
    UserDefaults& read = reread();
    EXPECT_EQ(read.value("a"), std::nullopt);
    EXPECT_EQ(read.integer("b"), 2);
}

TEST_P(UserDefaultsTest, TextThatIsNotUtf8IsKeptWithReplacementCharacters)
{
    // The byte ff never occurs in UTF-8 and must come back as U+FFFD, the bytes EF BF BD. The
    // literal is split because d and e are hex digits and would be read as part of the escape.
    store->setValue("model",
        "vendor/mo\xff"
        "del");
    // A value set later must still be saved, so the bad text may not stop the file store's
    // writing.
    store->setValue("after", 1);
    UserDefaults& read = reread();
    EXPECT_EQ(read.string("model"),
        "vendor/mo\xEF\xBF\xBD"
        "del");
    EXPECT_EQ(read.integer("after"), 1);
}

INSTANTIATE_TEST_SUITE_P(Stores,
    UserDefaultsTest,
    ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "JsonFile" : "Memory"; });

TEST(JsonFileUserDefaultsTest, PrivateFileInAPrivateFolder)
{
    const TempFolder folder;
    const auto file = folder.path / "state" / "tamblor" / "defaults.json";
    {
        JsonFileUserDefaults store(file);
        EXPECT_FALSE(std::filesystem::exists(file)); // nothing written until something changes
        store.setValue("enabled", false);
        store.flush();
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask leaves only the permission bits; st_mode also holds the file type.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // No flush follows: the end of the block destroys the store, which must write the last
        // value, 199.
        for (int i = 0; i < 200; ++i)
            store.setValue("counter", i);
    }
    EXPECT_EQ(nlohmann::json::parse(Files::read(file)), (nlohmann::json{{"enabled", false}, {"counter", 199}}));
    // Only the file itself is left: no temporary files.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(JsonFileUserDefaultsTest, UnreadableFileCountsAsEmptyUntilTheNextChange)
{
    const TempFolder folder;
    const auto file = folder.path / "defaults.json";
    const auto copy = folder.path / "defaults.unreadable.json";
    // The first text breaks off inside a value; the second is valid JSON but not an object.
    for (const std::string& text : {std::string("{\"enabled\": tru"), std::string("[1,2]"), std::string("")}) {
        std::filesystem::remove(copy);
        Files::writeAtomically(file, text);
        {
            std::vector<std::string> reports;
            JsonFileUserDefaults store(file, [&reports](const std::string& problem) { reports.push_back(problem); });
            EXPECT_EQ(store.value("enabled"), std::nullopt) << text;
            // What the file held survives the next change, and the user is told where.
            EXPECT_EQ(Files::read(copy), text);
            ASSERT_EQ(reports.size(), 1u) << text;
            EXPECT_NE(reports[0].find("defaults.json unreadable ("), std::string::npos) << reports[0];
            EXPECT_NE(reports[0].find("kept as defaults.unreadable.json"), std::string::npos) << reports[0];
            // A flush without a change must leave the file as it was.
            store.flush();
            EXPECT_EQ(Files::read(file), text);
            store.setValue("enabled", true);
        }
        EXPECT_EQ(JsonFileUserDefaults(file).boolean("enabled"), true) << text;
    }
}

TEST(JsonFileUserDefaultsTest, FailedWriteKeepsTheValuesInMemory)
{
    const TempFolder folder;
    const auto file = folder.path / "defaults.json";
    // This makes the write fail for root too, which missing permissions would not.
    std::filesystem::create_directories(file); // a folder where the file must go
    std::mutex lock;
    std::vector<std::string> reports;
    JsonFileUserDefaults store(file, [&](const std::string& problem) {
        const std::lock_guard guard(lock);
        reports.push_back(problem);
    });
    store.setValue("cleanupSpendCount", 4);
    store.flush();
    EXPECT_EQ(store.integer("cleanupSpendCount"), 4);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // Declared after store, so it is released before the store's destructor runs; a report made
    // there can still take the lock.
    const std::lock_guard guard(lock);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Couldn't save defaults.json: ", 0), 0u) << reports[0];
}

} // namespace
} // namespace tamblor
