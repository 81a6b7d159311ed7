#include "platform/linux/LibsecretStore.h"
#include "platform/SessionKeyring.h"
#include "settings/Env.h"
#include "settings/KeyStore.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tamblor {
namespace {

using testing::TestHome;
namespace SessionKeyring = testing::SessionKeyring;

// Runs against the session's real gnome-keyring (tests/desktop/session unlocks it).
class LibsecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_KEYRING"))
            GTEST_SKIP() << "needs the desktop session's keyring";
        TestHome::get().reset();
        ASSERT_TRUE(SessionKeyring::restore());
        for (const auto name : KeyStore::names)
            ASSERT_TRUE(store.remove(service, std::string(name)));
    }

    void TearDown() override { EXPECT_TRUE(SessionKeyring::restore()) << "the keyring is left locked or stopped"; }

    // The stored secret; a failure of the store fails the test.
    std::optional<std::string> lookup(const std::string& inService, const std::string& account)
    {
        auto found = store.find(inService, account);
        EXPECT_TRUE(found) << (found ? "" : found.error().message);
        return found ? *found : std::nullopt;
    }

    const std::string service{KeyStore::service};
    LibsecretStore store;
};

TEST_F(LibsecretStoreTest, StoresReplacesFindsAndRemovesByServiceAndAccount)
{
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), std::optional<std::string>{});
    ASSERT_TRUE(store.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk-1"));
    ASSERT_TRUE(store.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk-2 ünï"));
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), std::optional<std::string>{"gsk-2 ünï"});
    EXPECT_EQ(lookup("Another service", "GROQ_API_KEY"), std::optional<std::string>{});
    EXPECT_EQ(lookup(service, "OPENAI_API_KEY"), std::optional<std::string>{});
    ASSERT_TRUE(store.remove(service, "GROQ_API_KEY"));
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), std::optional<std::string>{});
    EXPECT_TRUE(store.remove(service, "GROQ_API_KEY")); // nothing to remove is fine
}

// The keys read together: each account gets its own item of this service, no other service's, and
// a locked keyring fails every account that has no readable item.
TEST_F(LibsecretStoreTest, ReadsEveryAccountTogetherAsFindWouldOneByOne)
{
    ASSERT_TRUE(store.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk-1"));
    ASSERT_TRUE(store.store(service, "OPENAI_API_KEY", "Tamblor OPENAI_API_KEY", "sk-2"));
    ASSERT_TRUE(store.store("Another service", "ANTHROPIC_API_KEY", "Another", "not ours"));
    const std::vector<std::string> accounts{"GROQ_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY"};

    const auto found = store.findEach(service, accounts);
    ASSERT_EQ(found.size(), 3u);
    for (const auto& account : accounts) {
        SCOPED_TRACE(account);
        ASSERT_TRUE(found.at(account)) << found.at(account).error().message;
        EXPECT_EQ(*found.at(account), lookup(service, account));
    }
    EXPECT_EQ(*found.at("GROQ_API_KEY"), "gsk-1");
    EXPECT_EQ(*found.at("ANTHROPIC_API_KEY"), std::nullopt);

    ASSERT_TRUE(SessionKeyring::lock());
    for (const auto& [account, secret] : store.findEach(service, accounts)) {
        SCOPED_TRACE(account);
        ASSERT_FALSE(secret) << "read as " << secret->value_or("no key");
        EXPECT_EQ(secret.error().message, "the keyring is locked");
    }
    ASSERT_TRUE(SessionKeyring::unlock());
    EXPECT_TRUE(store.remove("Another service", "ANTHROPIC_API_KEY"));
}

// The keyring's service ends while the program runs and a new one takes its name: the next read
// finds the key through the new one. Once started by the bus it is locked: a locked keyring is a
// failure that says so (it may well hold the key), never an absent key, and never a prompt.
TEST_F(LibsecretStoreTest, ReadsThroughTheServiceThatTookTheOldOnesPlace)
{
    ASSERT_TRUE(store.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk-kept"));
    ASSERT_EQ(lookup(service, "GROQ_API_KEY"), "gsk-kept");

    ASSERT_TRUE(SessionKeyring::startUnlocked());
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), "gsk-kept");

    ASSERT_TRUE(SessionKeyring::stopService());
    const auto locked = store.find(service, "GROQ_API_KEY");
    ASSERT_FALSE(locked) << "read as " << locked->value_or("no key");
    EXPECT_EQ(locked.error().message, "the keyring is locked");
    ASSERT_TRUE(SessionKeyring::isLocked());

    ASSERT_TRUE(SessionKeyring::unlock());
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), "gsk-kept");
}

// Locked while the service runs (the screen locker, or the user): the item shows, its secret doesn't.
TEST_F(LibsecretStoreTest, ALockedKeyringIsAFailureThatSaysSo)
{
    ASSERT_TRUE(store.store(service, "OPENAI_API_KEY", "Tamblor OPENAI_API_KEY", "sk-kept"));
    ASSERT_TRUE(SessionKeyring::lock());
    for (const char* account : {"OPENAI_API_KEY", "GROQ_API_KEY"}) {
        SCOPED_TRACE(account);
        const auto found = store.find(service, account);
        ASSERT_FALSE(found) << "read as " << found->value_or("no key");
        EXPECT_EQ(found.error().message, "the keyring is locked");
    }
    ASSERT_TRUE(SessionKeyring::unlock());
    EXPECT_EQ(lookup(service, "OPENAI_API_KEY"), "sk-kept");
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), std::nullopt);
}

TEST_F(LibsecretStoreTest, KeysMoveFromTheKeyFileIntoTheKeyring)
{
    const auto envFile = TestHome::get().config / ".env";
    Files::writeAtomically(envFile, "# mine\nOPENROUTER_API_KEY=sk-or-real\n", Files::Access::Private);
    KeyStore keys(store, envFile);
    EXPECT_EQ(keys.moveKeysFromEnvFile(), std::vector<std::string>{"OPENROUTER_API_KEY"});
    EXPECT_EQ(Files::read(envFile), "# mine\n");
    EXPECT_EQ(keys.get("OPENROUTER_API_KEY"), "sk-or-real");
    ::unsetenv("OPENROUTER_API_KEY");
    EXPECT_EQ(Env::load(keys).key("OPENROUTER_API_KEY"), "sk-or-real");
    keys.save("OPENROUTER_API_KEY", std::nullopt);
    EXPECT_EQ(keys.get("OPENROUTER_API_KEY"), std::nullopt);
}

// Without any Secret Service the save fails with the store's error, and the key stays where it was.
// Runs in a fresh copy of the test program: libsecret keeps its first connection for the process.
int saveWithoutSecretService()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamblor-test-bus", 1);
    LibsecretStore store;
    const auto envFile = TestHome::get().config / ".env";
    Files::writeAtomically(envFile, "OPENAI_API_KEY=sk-stays\n", Files::Access::Private);
    KeyStore keys(store, envFile);
    try {
        keys.save("OPENAI_API_KEY", "sk-new");
        return 1;
    } catch (const KeyStore::KeychainError& error) {
        if (!error.description().starts_with("Keyring: "))
            return 2;
    }
    return Files::read(envFile) == "OPENAI_API_KEY=sk-stays\n" ? 0 : 3;
}

TEST(LibsecretStoreWithoutService, FailsWithTheErrorInsteadOfFallingBack)
{
    TestHome::get().reset();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(saveWithoutSecretService()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tamblor
