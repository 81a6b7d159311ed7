// The keys read off the main thread: at a load, after a change of the keyring, at most once a
// minute without one, and never beyond the time a keyring's service has to answer. The reader on a
// keyring held in memory (its reads held to play a service that doesn't answer), the real worker
// pool, the virtual clock.
#include "app/KeyringReader.h"

#include "platform/sim/MemorySecretStore.h"
#include "settings/KeyStore.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

const SecretStore::Failure locked{2, "the keyring is locked"};
const SecretStore::Failure gone{-1, "no keyring service answers"};

class KeyringReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("GROQ_API_KEY");
        ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "GROQ_API_KEY", "", "gsk-saved"));
        // A key the settings don't use, saved too: never named.
        ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "ANTHROPIC_API_KEY", "", "sk-ant-saved"));
    }
    void TearDown() override
    {
        secrets.holdFinds(false);
        reader.reset();
        scheduler.runPending();
        pool.shutdown();
        scheduler.runPending();
    }

    // The reader, with the Groq key as the only one the settings use.
    KeyringReader& make()
    {
        reader = std::make_unique<KeyringReader>(
            KeyringReader::Services{scheduler, pool, secrets, KeyStore(secrets, home.config / ".env"),
                [this](const Env& env) { inForce = env; }, [this]() -> const Env& { return inForce; },
                [this]() -> std::vector<std::string> {
                    if (inForce.isUnreadable("GROQ_API_KEY"))
                        return {"GROQ_API_KEY"};
                    return {};
                },
                quit.token()});
        reader->watch();
        return *reader;
    }

    bool settled(const SharedOutcome<Env>& outcome)
    {
        return scheduler.waitUntil([&] { return outcome.isDone(); });
    }
    // Lets every read the reader starts by itself end.
    void settle()
    {
        scheduler.runPending();
        scheduler.waitUntil([&] { return !reader->isReadingForTests(); });
    }
    std::size_t unreadableLines() const { return log.containing("[ERROR] Couldn't read ").size(); }

    // Emptied before the log is looked at.
    static const TestHome& emptiedHome()
    {
        TestHome::get().reset();
        return TestHome::get();
    }

    const TestHome& home = emptiedHome();
    LogLines log;
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "keyring-test"};
    MemorySecretStore secrets;
    CancellationSource quit;
    Env inForce;
    std::unique_ptr<KeyringReader> reader;
};

TEST_F(KeyringReaderTest, KeysTypedIntoTheKeyFileMoveToTheKeyringAndStayInForce)
{
    Files::writeAtomically(home.config / ".env", "# keys\nOPENROUTER_API_KEY=sk-or-test-1\nOTHER=1\n");
    const SharedOutcome<Env> read = make().load();
    ASSERT_TRUE(settled(read));
    EXPECT_EQ(inForce.key("OPENROUTER_API_KEY"), "sk-or-test-1");
    EXPECT_EQ(inForce.key("GROQ_API_KEY"), "gsk-saved");
    EXPECT_EQ(KeyStore(secrets).get("OPENROUTER_API_KEY"), "sk-or-test-1");
    EXPECT_EQ(Files::read(home.config / ".env").find("sk-or-test-1"), std::string::npos);
    EXPECT_TRUE(log.containing("Couldn't read").empty());
}

TEST_F(KeyringReaderTest, AKeyringThatDoesNotAnswerKeepsNobodyWaitingBeyondTheLimit)
{
    Files::writeAtomically(home.config / ".env", "OTHER_SETTING=kept\n");
    secrets.holdFinds(true);
    const SharedOutcome<Env> read = make().load();
    // The load returns at once; the read waits on a worker thread.
    ASSERT_TRUE(scheduler.waitUntil([&] { return secrets.heldFinds() == 1; }));
    scheduler.runPending();
    EXPECT_FALSE(read.isDone());
    EXPECT_TRUE(reader->isReadingForTests());

    scheduler.advance(KeyringReader::answerLimit - 1ms);
    scheduler.runPending();
    EXPECT_FALSE(read.isDone());
    scheduler.advance(1ms);
    ASSERT_TRUE(settled(read));
    EXPECT_EQ(secrets.heldFinds(), 0u) << "the read stops waiting for the service";
    EXPECT_TRUE(inForce.isUnreadable("GROQ_API_KEY"));
    EXPECT_EQ(inForce.values["OTHER_SETTING"], "kept") << "the key file is read all the same";
    EXPECT_EQ(
        log.containing("[ERROR] Couldn't read GROQ_API_KEY from the keyring (no keyring service answers)").size(), 1u);
}

TEST_F(KeyringReaderTest, QuittingEndsAReadThatWaitsForTheService)
{
    secrets.holdFinds(true);
    const SharedOutcome<Env> read = make().load();
    ASSERT_TRUE(scheduler.waitUntil([&] { return secrets.heldFinds() == 1; }));
    quit.cancel();
    ASSERT_TRUE(settled(read));
    EXPECT_TRUE(read.failed());
    EXPECT_TRUE(scheduler.waitUntil([&] { return secrets.heldFinds() == 0; }));
    EXPECT_TRUE(inForce.values.empty());
    EXPECT_EQ(unreadableLines(), 0u) << "a read cut short by quitting says nothing of the keyring";
}

// The read ended on its worker thread, and the program quits before the main thread takes its
// result: as when quitting cuts a read short, so that it comes back before the cancellation does.
TEST_F(KeyringReaderTest, AReadThatComesBackAfterTheQuitPutsNothingInForce)
{
    const SharedOutcome<Env> read = make().load();
    pool.waitForIdle();
    ASSERT_FALSE(read.isDone());
    quit.cancel();
    ASSERT_TRUE(settled(read));
    EXPECT_TRUE(read.failed());
    EXPECT_TRUE(inForce.values.empty());
    EXPECT_FALSE(reader->isReadingForTests());
}

TEST_F(KeyringReaderTest, ALockedKeyringIsAskedAgainOncePerChangeAndLoggedOncePerState)
{
    secrets.failFind(locked);
    ASSERT_TRUE(settled(make().load()));
    EXPECT_EQ(log.containing("[ERROR] Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)").size(), 1u);
    EXPECT_EQ(unreadableLines(), 1u) << "only the key in use is named";

    // Nothing changed and a minute hasn't passed: no read, nothing logged.
    const std::size_t asked = secrets.finds();
    EXPECT_FALSE(reader->readAgain());
    scheduler.advance(KeyringReader::askAgainAfter - 1s);
    EXPECT_FALSE(reader->readAgain());
    EXPECT_EQ(secrets.finds(), asked);

    // A minute on, it is asked again; the same state logs nothing new.
    scheduler.advance(1s);
    const auto again = reader->readAgain();
    ASSERT_TRUE(again);
    ASSERT_TRUE(settled(*again));
    EXPECT_EQ(secrets.finds(), asked + 1);
    EXPECT_EQ(unreadableLines(), 1u);

    // Another state, told by the keyring itself: read at once, logged once with its reason.
    secrets.failFind(gone);
    settle();
    EXPECT_EQ(secrets.finds(), asked + 2);
    EXPECT_EQ(
        log.containing("[ERROR] Couldn't read GROQ_API_KEY from the keyring (no keyring service answers)").size(), 1u);
    EXPECT_EQ(unreadableLines(), 2u);

    secrets.failFind(std::nullopt);
    settle();
    EXPECT_EQ(inForce.key("GROQ_API_KEY"), "gsk-saved");
    EXPECT_EQ(log.containing("[INFO] Keys read again from the keyring").size(), 1u);

    // Locked again once the keys are in force: they stay, and nobody asks.
    secrets.failFind(locked);
    scheduler.runPending();
    settle();
    EXPECT_EQ(secrets.finds(), asked + 3);
    EXPECT_EQ(inForce.key("GROQ_API_KEY"), "gsk-saved");
    EXPECT_EQ(unreadableLines(), 2u);
    EXPECT_EQ(log.all().find("gsk-saved"), std::string::npos) << "the key is never logged";
}

TEST_F(KeyringReaderTest, AChangeWhileAReadRunsBringsAnotherReadThatTheJobsWaitFor)
{
    secrets.failFind(locked);
    ASSERT_TRUE(settled(make().load()));
    secrets.holdFinds(true);
    const auto first = reader->readAgain();
    ASSERT_FALSE(first) << "asked a moment ago";

    secrets.failFind(std::nullopt); // unlocked: a read begins and waits for the service
    ASSERT_TRUE(scheduler.waitUntil([&] { return secrets.heldFinds() == 1; }));
    const auto running = reader->readAgain();
    ASSERT_TRUE(running);
    // Locked and unlocked again while that read waits: the read that follows is the one to wait for.
    secrets.failFind(locked);
    secrets.failFind(std::nullopt);
    scheduler.runPending();
    const auto following = reader->readAgain();
    ASSERT_TRUE(following);
    EXPECT_FALSE(*following == *running);
    // A settings load asked meanwhile shares that read.
    EXPECT_TRUE(reader->load() == *following);

    secrets.holdFinds(false);
    ASSERT_TRUE(settled(*following));
    EXPECT_TRUE(running->isDone());
    EXPECT_EQ(inForce.key("GROQ_API_KEY"), "gsk-saved");
    EXPECT_FALSE(reader->isReadingForTests());
}

} // namespace
