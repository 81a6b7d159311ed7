#include "platform/linux/LibsecretStore.h"
#include "platform/SessionKeyring.h"
#include "settings/Env.h"
#include "settings/KeyStore.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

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

// Runs what GLib delivers to this thread's main context (the watch's signals) until `done` holds.
bool deliverUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The keyring tells of each change that may make it answer otherwise: a lock, an unlock, its service
// gone, a new one in its place.
TEST_F(LibsecretStoreTest, TheWatchIsToldOfEveryLockUnlockAndNewService)
{
    std::atomic<int> told = 0;
    const auto watch = store.watch([&] { ++told; });
    ASSERT_TRUE(watch);
    // The watch subscribes once the bus connection is handed over to it: until it hears a change
    // of this test's own making, nothing is changed.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    const auto emitLockChange = [bus] {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/secrets/collection/probe",
            "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new_parsed("('org.freedesktop.Secret.Collection', {'Locked': <false>}, @as [])"), nullptr);
    };
    ASSERT_TRUE(deliverUntil([&] {
        emitLockChange();
        return told > 0;
    }));
    g_object_unref(bus);
    const auto toldOf = [&](const std::function<bool()>& change) {
        const int before = told;
        return change() && deliverUntil([&] { return told > before; });
    };
    EXPECT_TRUE(toldOf(SessionKeyring::lock));
    EXPECT_TRUE(toldOf(SessionKeyring::unlock));
    EXPECT_TRUE(toldOf(SessionKeyring::stopService));
    EXPECT_TRUE(toldOf(SessionKeyring::startUnlocked));
}

// A service that takes calls and never answers (stopped with SIGSTOP): a read waits until its
// token fires, then fails as a service that doesn't answer, well before the bus's own time limit.
TEST_F(LibsecretStoreTest, AReadOfAServiceThatDoesNotAnswerEndsWhenItsTokenFires)
{
    ASSERT_TRUE(store.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk-kept"));
    ASSERT_TRUE(SessionKeyring::pause());
    CancellationSource stop;
    std::promise<std::map<std::string, SecretStore::Found>> read;
    auto answer = read.get_future();
    std::thread reader([&] {
        read.set_value(store.findEach(service, {"GROQ_API_KEY", "OPENAI_API_KEY"}, stop.token()));
    });
    // Long enough for the request to be on its way; a read that ends sooner has no answer to give.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop.cancel();
    const bool ended = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const std::string paused = SessionKeyring::pausedState();
    EXPECT_TRUE(SessionKeyring::resume()) << paused;
    reader.join();
    ASSERT_TRUE(ended) << "the read waited for the bus's time limit";
    const auto found = answer.get();
    for (const char* account : {"GROQ_API_KEY", "OPENAI_API_KEY"}) {
        SCOPED_TRACE(account);
        ASSERT_FALSE(found.at(account));
        EXPECT_EQ(found.at(account).error().message, "no keyring service answers");
    }
    EXPECT_EQ(lookup(service, "GROQ_API_KEY"), "gsk-kept") << "the next read, once it answers";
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
