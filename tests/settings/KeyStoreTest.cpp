#include "settings/KeyStore.h"
#include "platform/sim/MemorySecretStore.h"
#include "settings/Env.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamblor {
namespace {

using testing::LogLines;
using testing::TestHome;

const std::string service(KeyStore::service);

class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        envFile = TestHome::get().config / ".env";
    }

    std::optional<std::string> stored(const std::string& name)
    {
        const auto items = secrets.items();
        const auto found = items.find({service, name});
        if (found == items.end())
            return std::nullopt;
        return found->second.secret;
    }

    std::filesystem::path envFile;
    MemorySecretStore secrets;
};

TEST_F(KeyStoreTest, SaveStoresTrimmedValueWithLabelAndRemovesTheKeyFileLines)
{
    Files::writeAtomically(envFile, "# keep me\nOPENROUTER_API_KEY=\nexport OPENROUTER_API_KEY = old\nOTHER=1\n");
    KeyStore keys(secrets, envFile);

    keys.save("OPENROUTER_API_KEY", " \tsk-or-123\n ");

    EXPECT_EQ(stored("OPENROUTER_API_KEY"), "sk-or-123");
    EXPECT_EQ(secrets.items().at({service, "OPENROUTER_API_KEY"}).label, "Tamblor OPENROUTER_API_KEY");
    EXPECT_EQ(Files::read(envFile), "# keep me\nOTHER=1\n");
    struct stat info {};
    ASSERT_EQ(::stat(envFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KeyStoreTest, SaveTrimsEveryKindOfLineBreakAndBlank)
{
    KeyStore keys(secrets, envFile);
    const std::pair<const char*, const char*> cases[] = {
        {"\u2028sk-ls\u2029", "sk-ls"},
        {"\u0085 sk-nel\r\n", "sk-nel"},
        {"\v\u00a0sk-mixed\f\u2003", "sk-mixed"},
        {"sk-inner\u2028part", "sk-inner\u2028part"},
    };
    for (const auto& [typed, expected] : cases) {
        keys.save("OPENAI_API_KEY", std::string(typed));
        EXPECT_EQ(stored("OPENAI_API_KEY"), expected);
    }
    keys.save("OPENAI_API_KEY", std::string("\u2028\u0085\u2029"));
    EXPECT_EQ(stored("OPENAI_API_KEY"), std::nullopt); // only line breaks: the item is deleted
}

TEST_F(KeyStoreTest, SavingBlankDeletesAndAMissingItemIsNoError)
{
    KeyStore keys(secrets, envFile);
    keys.save("GROQ_API_KEY", "gsk");
    keys.save("GROQ_API_KEY", "   ");
    EXPECT_EQ(stored("GROQ_API_KEY"), std::nullopt);
    EXPECT_NO_THROW(keys.save("GROQ_API_KEY", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(envFile)); // nothing to remove: the key file is not created
}

TEST_F(KeyStoreTest, FailedStoreRaisesTheKeychainErrorAndLeavesTheKeyFile)
{
    Files::writeAtomically(envFile, "OPENAI_API_KEY=sk-file\n");
    KeyStore keys(secrets, envFile);
    const auto failureOf = [&](SecretStore::Failure failure) -> std::optional<KeyStore::KeychainError> {
        secrets.failStore(std::move(failure));
        try {
            keys.save("OPENAI_API_KEY", "sk-new");
        } catch (const KeyStore::KeychainError& error) {
            return error;
        }
        return std::nullopt;
    };

    const auto withMessage = failureOf({2, "Cannot create an item in a locked collection"});
    ASSERT_TRUE(withMessage);
    EXPECT_EQ(withMessage->status(), 2);
    EXPECT_EQ(withMessage->description(), "Keyring: Cannot create an item in a locked collection");
    const auto withoutMessage = failureOf({-7, ""});
    ASSERT_TRUE(withoutMessage);
    EXPECT_EQ(withoutMessage->description(), "Keyring: error -7");
    EXPECT_EQ(Files::read(envFile), "OPENAI_API_KEY=sk-file\n");
}

TEST_F(KeyStoreTest, ReadFailureIsLoggedWithoutTheValueAndCountsAsAbsent)
{
    KeyStore keys(secrets, envFile);
    ASSERT_TRUE(secrets.store(service, "OPENAI_API_KEY", "", "sk-secret-value"));
    secrets.failFind(SecretStore::Failure{2, "the keyring is locked"});
    LogLines log;
    EXPECT_EQ(keys.all(), (std::map<std::string, std::string>{}));
    EXPECT_EQ(
        log.containing("[ERROR] Couldn't read OPENAI_API_KEY from the keyring (the keyring is locked)").size(), 1u);
    EXPECT_EQ(log.all().find("sk-secret-value"), std::string::npos);
    // A store that gives no reason: its code.
    secrets.failFind(SecretStore::Failure{5, ""});
    EXPECT_EQ(keys.get("OPENAI_API_KEY"), std::nullopt);
    EXPECT_EQ(log.containing("Couldn't read OPENAI_API_KEY from the keyring (error 5)").size(), 1u);
}

TEST_F(KeyStoreTest, MoveTakesProviderKeysOutOfTheFileAndLogsOnceWithoutValues)
{
    Files::writeAtomically(envFile,
        "# my keys\nANTHROPIC_API_KEY=sk-ant-secret\nOPENAI_API_KEY=\"sk-oa-secret\"\n"
        "GROQ_API_KEY=\nUNRELATED=keep\n");
    KeyStore keys(secrets, envFile);
    LogLines log;

    const auto moved = keys.moveKeysFromEnvFile();

    EXPECT_EQ(moved, (std::vector<std::string>{"OPENAI_API_KEY", "ANTHROPIC_API_KEY"}));
    EXPECT_EQ(stored("OPENAI_API_KEY"), "sk-oa-secret");
    EXPECT_EQ(stored("ANTHROPIC_API_KEY"), "sk-ant-secret");
    EXPECT_EQ(Files::read(envFile), "# my keys\nGROQ_API_KEY=\nUNRELATED=keep\n"); // an empty entry stays
    EXPECT_EQ(log.containing("Moved ").size(), 1u);
    EXPECT_EQ(log.containing("Moved OPENAI_API_KEY, ANTHROPIC_API_KEY from .env to the keyring").size(), 1u);
    const std::string text = log.all();
    EXPECT_EQ(text.find("sk-oa-secret"), std::string::npos);
    EXPECT_EQ(text.find("sk-ant-secret"), std::string::npos);
}

TEST_F(KeyStoreTest, KeyThatCannotMoveStaysInTheFileAndStillWorks)
{
    Files::writeAtomically(envFile, "OPENROUTER_API_KEY=sk-or-secret\n");
    KeyStore keys(secrets, envFile);
    secrets.failStore(SecretStore::Failure{3, "locked"});
    LogLines log;

    EXPECT_TRUE(keys.moveKeysFromEnvFile().empty());

    EXPECT_EQ(Files::read(envFile), "OPENROUTER_API_KEY=sk-or-secret\n");
    EXPECT_EQ(log.containing("OPENROUTER_API_KEY left in .env: Keyring: locked").size(), 1u);
    EXPECT_TRUE(log.containing("Moved ").empty());
    EXPECT_EQ(log.all().find("sk-or-secret"), std::string::npos);
    EXPECT_EQ(Env::load(keys).key("OPENROUTER_API_KEY"), "sk-or-secret");
}

} // namespace
} // namespace tamblor
