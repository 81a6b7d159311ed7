// Warming the connections of the cleanup and transcription services against stand-ins on
// 127.0.0.1, with the recording starts on the virtual clock.
#include "dictation/ConnectionWarmer.h"
#include "dictation/DictationFixture.h"
#include "standins/StandinServer.h"
#include "support/HttpClient.h"

#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Warm-ups arrive as HEAD requests, so this counts them apart from the other requests a dictation
// sends to the same server.
std::size_t heads(const StandinServer& server)
{
    std::size_t count = 0;
    for (const auto& request : server.requests()) {
        count += request.method == "HEAD" ? 1 : 0;
    }
    return count;
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel pick a free one when binding, and getsockname then tells
    // which. The socket never listens and is closed again, so a connection to that port is
    // refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class ConnectionWarmingTest : public DictationTest {
protected:
    ConnectionWarmingTest()
    {
        for (StandinServer* server : {&cleanupService, &speechService}) {
            // An error status is enough for a warm-up: the tests below expect it to be logged as
            // warmed up although the answer is 404.
            server->route("GET", "/api/", StandinReply::with(404));
            server->start();
        }
        // The cleanup provider's address comes through the port the shell connects; the remote
        // transcription service's from the speech settings with its key.
        cleanup.warmUpURL
            = [this](const Config::Cleanup&, const Env&) { return std::optional(cleanupService.baseUrl() + "/api/"); };
        env.values["GROQ_API_KEY"] = "gsk_test";
        speech->remote.groqBase = speechService.baseUrl() + "/api/";
    }

    // One second of speech with the key held, then two more seconds on the virtual clock:
    // recordAt(10.0) covers 10 to 13.
    void recordAt(double at) { run({{at, "hotkey down"}, {at, "speak 1.0"}, {at + 1.0, "hotkey up"}}, at + 3.0); }
    // Waits in real time for the answers of the warm-up requests to come back and be logged.
    void waitForWarmUps(std::size_t count)
    {
        // The count is the total since the test began, so the second pair of warm-ups is awaited
        // with 4. Failures are logged as "Connection warm-up to" and don't match.
        ASSERT_TRUE(scheduler.waitUntil([&] { return log.containing("Connection to ").size() >= count; }));
    }

    StandinServer cleanupService;
    StandinServer speechService;
};

TEST_F(ConnectionWarmingTest, EachServiceIsWarmedAtMostOnceIn20Seconds)
{
    Config config = defaults();
    config.transcription.engine = "groq";
    start(config);
    recordAt(0.0);
    waitForWarmUps(2);
    recordAt(10.0); // 10 s later: both still warm
    EXPECT_EQ(heads(cleanupService), 1u);
    EXPECT_EQ(heads(speechService), 1u);
    // This also shows that the skipped attempt at 10 s didn't restart the 20 seconds: counted from
    // there, only 15 would have passed.
    recordAt(25.0); // 25 s after the first: warmed again
    waitForWarmUps(4);
    EXPECT_EQ(heads(cleanupService), 2u);
    EXPECT_EQ(heads(speechService), 2u);
    const std::string service = "127.0.0.1:" + std::to_string(cleanupService.port());
    // The time reads 0.00s because the virtual clock stands still while the answers are awaited in
    // real time.
    EXPECT_THAT(log.containing("Connection to " + service + " warmed up (0.00s)"), SizeIs(2));
}

TEST_F(ConnectionWarmingTest, WithoutARemoteEngineOnlyTheCleanupServiceIsWarmed)
{
    // The speech service's key and address are set by the fixture here too, so it is the engine in
    // the configuration that decides whether it is warmed.
    start();
    recordAt(0.0);
    waitForWarmUps(1);
    EXPECT_EQ(heads(cleanupService), 1u);
    EXPECT_EQ(heads(speechService), 0u);
}

TEST(ConnectionWarmer, ARefusingServiceIsLeftAlone20Seconds)
{
    testing::LogLines log;
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "warm-test");
    ConnectionWarmer warmer(scheduler, pool);
    const std::string refusing = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/";
    const auto t0 = scheduler.now();
    const auto failures = [&] { return log.containing("Connection warm-up to 127.0.0.1:").size(); };

    warmer.warm({refusing}, t0);
    ASSERT_TRUE(scheduler.waitUntil([&] { return failures() == 1; }));
    // The time is passed in, so the scheduler's clock needn't move. Absent addresses, as in the
    // next call, are skipped without a failure in the log.
    warmer.warm({refusing}, t0 + 19s);
    warmer.warm({std::nullopt, std::nullopt}, t0 + 19s);
    // First the workers finish, then the results they queued on the scheduler run. Without both
    // steps a second failure could still be on its way when the count is checked.
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(failures(), 1u) << "tried again within 20 s";
    // The limit itself counts as over: 19 s is refused, exactly 20 s tries again.
    warmer.warm({refusing}, t0 + 20s);
    ASSERT_TRUE(scheduler.waitUntil([&] { return failures() == 2; }));
    EXPECT_THAT(log.containing("failed: "), SizeIs(2));
    pool.shutdown();
}

TEST(ConnectionWarmer, TheNextRequestUsesTheWarmedConnection)
{
    StandinServer server;
    server.route("GET", "/v1/", StandinReply::with(404));
    server.route("POST", "/v1/chat/completions", StandinReply::with(200, "{}"));
    server.start();
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "warm-test");
    ConnectionWarmer warmer(scheduler, pool);
    warmer.warm({server.baseUrl() + "/v1/"}, scheduler.now());
    ASSERT_TRUE(server.waitForRequests(1));
    // The server having seen the HEAD doesn't mean the client is done with it. The connection can
    // be reused only once the warm-up has finished, so the POST waits for that.
    pool.waitForIdle();
    scheduler.runPending();

    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/v1/chat/completions";
    request.body = "{}";
    EXPECT_EQ(HttpClient::perform(request).status, 200);
    const auto requests = server.requests();
    ASSERT_THAT(requests, SizeIs(2));
    EXPECT_EQ(requests[0].method, "HEAD");
    // The remote port is the client's end of the connection, so equal ports mean that the POST
    // came over the one the HEAD opened.
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort) << "a new connection was opened";
    pool.shutdown();
}

TEST(ConnectionWarmer, ServicesAreToldApartByHostAndPort)
{
    // Scheme and path are dropped and a port appears only where the address names one, so two
    // paths on one host count as the same service. Text that isn't an address gives nothing.
    EXPECT_EQ(ConnectionWarmer::service("https://openrouter.ai/api/v1/"), "openrouter.ai");
    EXPECT_EQ(ConnectionWarmer::service("http://127.0.0.1:11434/api/"), "127.0.0.1:11434");
    EXPECT_EQ(ConnectionWarmer::service("not an address"), std::nullopt);
    EXPECT_EQ(ConnectionWarmer::service(""), std::nullopt);
}

} // namespace
} // namespace tamblor::test
