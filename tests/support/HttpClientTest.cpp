#include "support/Files.h"
#include "support/HttpClient.h"
#include "support/MultipartBody.h"
#include "support/Task.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include "standins/StandinServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

HttpRequest get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

// Returns the kind of error a request ends with. A request that succeeds is recorded as a failure
// here, and the value returned then is only a filler.
HttpError::Kind failureKind(const HttpRequest& request)
{
    try {
        HttpClient::perform(request);
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError for " << request.url;
    return HttpError::Kind::other;
}

TEST(HttpClient, PostsBodyAndHeadersAndReturnsAnyStatus)
{
    StandinServer server;
    server.route(
        "POST", "/echo", [](const StandinRequest& request) { return StandinReply::with(418, "got " + request.body); });
    server.start();
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/echo";
    request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "text/plain"}};
    // The explicit length keeps the zero byte in the body. The echo adds "got ", four characters,
    // so seven bytes must come back.
    request.body = std::string("a\0b", 3);
    const HttpResponse response = HttpClient::perform(request);
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.body, std::string("got a\0b", 7));
    // Asked for in lower case on purpose, as header names don't depend on case.
    EXPECT_EQ(response.header("content-type"), "application/json");
    const auto received = server.requests().at(0);
    EXPECT_EQ(received.header("authorization"), "Bearer k");
    // An Expect header would make the client hold back the body until the server agrees to take
    // it.
    EXPECT_FALSE(received.header("Expect").has_value());
}

TEST(HttpClient, RefusesPlainHttpToOtherHostsAndOddSchemes)
{
    // The second host only begins like a loopback address and is an ordinary name, so comparing
    // prefixes would let it through. The third is a loopback address with the wrong scheme.
    for (const char* url :
        {"http://example.com/x", "http://127.0.0.2.nip.io/x", "ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"})
        EXPECT_EQ(failureKind(get(url)), HttpError::Kind::insecure) << url;
    // checkAddress() applies the rules alone, so these need no server behind them.
    EXPECT_NO_THROW(HttpClient::checkAddress("https://api.groq.com/openai/v1/"));
    EXPECT_NO_THROW(HttpClient::checkAddress("http://localhost:8080/health"));
    EXPECT_NO_THROW(HttpClient::checkAddress("http://[::1]:8080/health"));
}

TEST(HttpClient, DoesNotFollowRedirects)
{
    StandinServer server;
    server.route("GET", "/moved", StandinReply::with(302).header("Location", "/target"));
    server.route("GET", "/target", StandinReply::with(200, "target"));
    server.start();
    EXPECT_EQ(HttpClient::perform(get(server.baseUrl() + "/moved")).status, 302);
    // One request in all shows that /target wasn't fetched behind the caller's back.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpClient, CapsTheReplySize)
{
    StandinServer server;
    server.route("GET", "/big", StandinReply::with(200, std::string(100'000, 'x')));
    server.start();
    HttpRequest request = get(server.baseUrl() + "/big");
    request.maxResponseBytes = 1000;
    EXPECT_EQ(failureKind(request), HttpError::Kind::tooLarge);
    // The limit is inclusive: a reply of exactly 100,000 bytes passes.
    request.maxResponseBytes = 100'000;
    EXPECT_EQ(HttpClient::perform(request).body.size(), 100'000u);
}

TEST(HttpClient, TransportFailures)
{
    StandinServer server;
    server.route("GET", "/slow", StandinReply::with(200, "late").after(5s));
    // The reply breaks off after 10 of its 1000 bytes, so the client has a status but not the
    // whole body.
    server.route("GET", "/drop", StandinReply::with(200, std::string(1000, 'x')).dropAfter(10));
    server.start();
    HttpRequest slow = get(server.baseUrl() + "/slow");
    slow.timeout = 200ms;
    EXPECT_EQ(failureKind(slow), HttpError::Kind::timedOut);
    EXPECT_EQ(failureKind(get(server.baseUrl() + "/drop")), HttpError::Kind::connectionLost);
    // The port is kept so that the last request goes to an address where nothing listens any more.
    const int port = server.port();
    server.stop();
    EXPECT_EQ(failureKind(get("http://127.0.0.1:" + std::to_string(port) + "/")), HttpError::Kind::notConnected);
}

TEST(HttpClient, CancellationAbortsAtOnce)
{
    StandinServer server;
    server.route("GET", "/slow", StandinReply::with(200, "late").after(10s));
    server.start();
    CancellationSource source;
    std::thread canceller([&] {
        // Cancels only after the server has the request, so the abort meets a transfer under way
        // and not one that hasn't begun.
        server.waitForRequests(1);
        source.cancel();
    });
    // Without the abort the stand-in's late answer would come back instead.
    EXPECT_THROW(HttpClient::perform(get(server.baseUrl() + "/slow"), source.token()), Cancelled);
    canceller.join();
}

TEST(HttpClient, SendResumesOnTheMainThread)
{
    StandinServer server;
    server.route("GET", "/ok", StandinReply::with(200, "fine"));
    server.start();
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "http-test");
    std::optional<std::string> body;
    bool onMain = false;
    // The lambda captures nothing, because the closure is gone after this statement while the
    // coroutine lives on. The address is passed by value, and the references are to locals that
    // outlast the wait.
    [](Executor& executor, std::string url, Scheduler& s, std::optional<std::string>& out, bool& main) -> Task<void> {
        const HttpResponse response = co_await HttpClient::send(executor, get(url));
        // Stored before the body, whose arrival ends the wait below, so the flag is set by the
        // time it is checked.
        main = s.isMainThread();
        out = response.body;
    }(pool, server.baseUrl() + "/ok", scheduler, body, onMain)
                                                                                                              .detach();
    ASSERT_TRUE(scheduler.waitUntil([&] { return body.has_value(); }));
    EXPECT_EQ(*body, "fine");
    EXPECT_TRUE(onMain);
    pool.shutdown();
}

// A request holds no worker thread while it waits for the answer: with every thread of the
// pool taken by long work, the request's own time limit still ends it.
TEST(HttpClient, AFullPoolDoesNotHoldUpARequestsTimeLimit)
{
    StandinServer server;
    auto gate = std::make_shared<StandinGate>();
    server.route("GET", "/slow", StandinReply::with(200, "late").heldBy(gate));
    server.start();
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "http-test");
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Two tasks for two threads: the pool has none left for the request.
    for (int i = 0; i < 2; ++i)
        pool.execute([released] { released.wait(); });
    HttpRequest request = get(server.baseUrl() + "/slow");
    // Far below the ten seconds of the wait further down, so a request that needs a free thread
    // would miss it.
    request.timeout = 300ms;
    std::optional<std::string> outcome;
    [](Executor& executor, HttpRequest slow, std::optional<std::string>& out) -> Task<void> {
        try {
            const HttpResponse response = co_await HttpClient::send(executor, std::move(slow));
            out = response.body;
        } catch (const HttpError& error) {
            out = error.kind() == HttpError::Kind::timedOut ? "timed out" : error.description();
        }
    }(pool, request, outcome)
                                                                                     .detach();
    const bool ended = scheduler.waitUntil([&] { return outcome.has_value(); }, 10s);
    // The workers and the held reply are let go before the assertion, because a failing
    // ASSERT_TRUE leaves the test at once.
    release.set_value();
    gate->release();
    ASSERT_TRUE(ended) << "the request waited for a worker thread";
    EXPECT_EQ(*outcome, "timed out");
    pool.shutdown();
}

// Shutting the pool down ends a request the server holds open and never answers: the shutdown
// returns while the stand-in still holds the request, and the request ends as cancelled.
TEST(HttpClient, ShuttingDownEndsARequestTheServerNeverAnswers)
{
    StandinServer server;
    // The gate holds the reply for up to 60 seconds and the request allows 600, so neither can end
    // the request before the shutdown does.
    auto never = std::make_shared<StandinGate>(60s);
    server.route("GET", "/held", StandinReply::with(200, "too late").heldBy(never));
    server.start();
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "http-test");
    HttpRequest request = get(server.baseUrl() + "/held");
    request.timeout = 600s; // longer than the stand-in holds it
    std::optional<std::string> outcome;
    [](Executor& executor, HttpRequest held, std::optional<std::string>& out) -> Task<void> {
        try {
            // Its own token, as every dictation gives one, with a time limit beside it.
            CancellationSource own;
            CancellationSource limit;
            // The combined token gives the request two sources of cancellation, neither of which
            // is used here: the cancellation has to come from the pool.
            const HttpResponse response
                = co_await HttpClient::send(executor, std::move(held), own.token().combined(limit.token()));
            out = response.body;
        } catch (const Cancelled&) {
            out = "cancelled";
        }
    }(pool, request, outcome)
                                                                                     .detach();
    // Waits until the server really holds the request, so that the shutdown meets one in progress.
    ASSERT_TRUE(scheduler.waitUntil([&] { return never->waiting() == 1; }, 10s));
    pool.shutdown();
    EXPECT_EQ(never->waiting(), 1u) << "the shutdown waited for the server to give up";
    EXPECT_FALSE(never->isReleased());
    // The coroutine resumes through the scheduler, so its outcome is read only after the pending
    // work has run.
    scheduler.runPending();
    EXPECT_EQ(outcome, "cancelled");
    never->release();
}

class HttpDownloadTest : public ::testing::Test {
protected:
    std::filesystem::path file;
    StandinServer server;
    std::string content;

    void SetUp() override
    {
        // The process id keeps test runs side by side from sharing one file.
        file = std::filesystem::temp_directory_path() / ("tamblor-dl-" + std::to_string(::getpid()) + ".part");
        std::filesystem::remove(file);
        // 5000 letters that repeat every 26, so a piece written at the wrong offset usually
        // changes the text. Offset 1200, for example, holds 'e'.
        for (int i = 0; i < 5000; ++i)
            content += static_cast<char>('a' + i % 26);
    }
    void TearDown() override { std::filesystem::remove(file); }

    // Serves `content`, answering a Range request with 206 (or 200 when `ignoreRange`).
    void serve(bool ignoreRange, std::optional<std::size_t> dropAfter = {})
    {
        server.route("GET", "/model.bin", [this, ignoreRange, dropAfter](const StandinRequest& request) {
            StandinReply reply = StandinReply::with(200, content).type("application/octet-stream");
            reply.dropAfterBytes = dropAfter;
            const auto range = request.header("Range");
            if (range && !ignoreRange) {
                // Skips "bytes=" and reads up to the dash: "bytes=1200-" gives 1200. The reply
                // then carries "bytes 1200-4999/5000", where the last position is inclusive.
                const std::size_t from = std::stoul(range->substr(6));
                reply.status = 206;
                reply.body = content.substr(from);
                reply.headers = {{"Content-Range",
                    "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) + "/"
                        + std::to_string(content.size())}};
            }
            return reply;
        });
        server.start();
    }

    HttpDownload request(std::int64_t from)
    {
        HttpDownload download;
        download.url = server.baseUrl() + "/model.bin";
        download.destination = file;
        download.resumeFrom = from;
        return download;
    }
};

TEST_F(HttpDownloadTest, ResumesWith206AndReportsProgress)
{
    serve(false);
    // The file holds the true first 1200 bytes, as an interrupted download leaves it.
    Files::writeAtomically(file, content.substr(0, 1200));
    HttpDownload download = request(1200);
    std::int64_t lastReceived = 0;
    std::int64_t lastTotal = 0;
    download.progress = [&](std::int64_t received, std::int64_t total) {
        lastReceived = received;
        lastTotal = total;
    };
    const auto result = HttpClient::download(download);
    EXPECT_EQ(result.status, 206);
    EXPECT_TRUE(result.resumed);
    EXPECT_EQ(Files::read(file), content);
    EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=1200-");
    // Progress counts the bytes already on disk: 1200 kept and 3800 received make 5000.
    EXPECT_EQ(lastReceived, 5000);
    EXPECT_EQ(lastTotal, 5000);
}

TEST_F(HttpDownloadTest, A200ToARangeRequestStartsAgainFromZero)
{
    serve(true);
    // 'Z' doesn't occur in the served text, so any old byte left in the file would show.
    Files::writeAtomically(file, std::string(1200, 'Z'));
    const auto result = HttpClient::download(request(1200));
    EXPECT_EQ(result.status, 200);
    EXPECT_FALSE(result.resumed);
    EXPECT_EQ(Files::read(file), content);
}

TEST_F(HttpDownloadTest, DroppedConnectionKeepsWhatArrived)
{
    serve(false, 3000);
    try {
        HttpClient::download(request(0));
        FAIL() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::connectionLost);
    }
    // The 3000 bytes that came before the break stay in the file, where a later download can
    // resume after them.
    EXPECT_EQ(std::filesystem::file_size(file), 3000u);
}

TEST_F(HttpDownloadTest, ErrorStatusLeavesTheFileAlone)
{
    server.route("GET", "/model.bin", StandinReply::with(404, "Entry not found"));
    server.start();
    // Four bytes, matching the resume position below. The text of the 404 reply must not be added
    // to them.
    Files::writeAtomically(file, "kept");
    EXPECT_EQ(HttpClient::download(request(4)).status, 404);
    EXPECT_EQ(Files::read(file), "kept");
}

TEST_F(HttpDownloadTest, HandsOverWhatGoesToTheFileWithItsHeaders)
{
    serve(false);
    HttpDownload download = request(0);
    // An empty value means that the header isn't sent at all; libcurl would otherwise add an
    // Accept header of its own.
    download.headers = {{"User-Agent", "Tamblor/1.0"}, {"Accept", ""}};
    std::string pieces;
    // The pieces may have any size, so they are joined and compared as a whole.
    download.received = [&](std::string_view bytes) { pieces += bytes; };
    EXPECT_EQ(HttpClient::download(download).status, 200);
    EXPECT_EQ(pieces, content);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.header("User-Agent"), "Tamblor/1.0");
    EXPECT_FALSE(sent.header("Accept").has_value());
}

TEST_F(HttpDownloadTest, StopsAtItsTimeLimit)
{
    server.route("GET", "/model.bin", StandinReply::with(200, content).after(5s));
    server.start();
    HttpDownload download = request(0);
    // The server answers after five seconds, so the limit passes before any byte arrives.
    download.timeout = 200ms;
    try {
        HttpClient::download(download);
        FAIL() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
    }
}

// The rule covers the bare name, names below it, capitals and a trailing dot. The error is the
// same kind as for a refused connection.
TEST(HttpClient, NamesUnderInvalidAreNeverLookedUp)
{
    // (Routed elsewhere, they are reached: the update tests' stand-in is one.)
    for (const char* url : {"https://www.example.invalid/x", "https://invalid/x", "https://a.INVALID./x"})
        EXPECT_EQ(failureKind(get(url)), HttpError::Kind::notConnected) << url;
}

TEST(MultipartBody, ExactLayout)
{
    // A fixed boundary makes the whole body predictable, down to each line ending.
    MultipartBody body("corvela-B");
    body.addText("model", "whisper-1");
    // The zero byte inside the file's data must not cut it short.
    body.addFile("file", "audio.wav", "audio/wav", std::string("RI\0F", 4));
    EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=corvela-B");
    using namespace std::string_literals;
    // The expected text is a std::string literal, since a plain one would end at the zero byte
    // when converted.
    EXPECT_EQ(body.finish(),
        "--corvela-B\r\n"
        "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
        "whisper-1\r\n"
        "--corvela-B\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n"
        "RI\0F\r\n"
        "--corvela-B--\r\n"s);
}

TEST(MultipartBody, FreshBoundaryIsAnUpperCaseUuid)
{
    const std::string a = MultipartBody::freshBoundary();
    const std::string b = MultipartBody::freshBoundary();
    EXPECT_NE(a, b);
    // "corvela-" has 8 characters and a UUID in text form 36.
    ASSERT_EQ(a.size(), 8u + 36u);
    EXPECT_TRUE(a.starts_with("corvela-"));
    // Checks the characters after the prefix, so lower-case hex digits fail; the places of the
    // dashes aren't checked.
    for (char c : a.substr(8))
        EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << a;
}

} // namespace
