#include "recognition/ModelDownloader.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "standins/StandinServer.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

// Hex digest in lower case, two digits a byte: 32 bytes give 64 characters, and a byte of 10
// becomes "0a", not "a".
std::string sha256(const std::string& data)
{
    // The buffer fits the longest digest OpenSSL can produce; length receives the bytes really
    // written, so only those are turned into hex.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

class ModelDownloaderTest : public ::testing::Test, public SpeechFixture {
protected:
    StandinServer host;
    std::string content;
    SpeechModel model;
    std::optional<std::int64_t> space; // none: as the file system says
    std::unique_ptr<ModelDownloader> downloader;
    std::vector<std::string> installed;
    int changes = 0;

    void SetUp() override
    {
        // The pattern repeats every 251 bytes. Since 70,000 is not a multiple of 251, a resume
        // that joined the parts at the wrong end, or started over in the middle, would give
        // different content.
        for (int i = 0; i < 200'000; ++i)
            content += static_cast<char>(i * 7 % 251);
        // Size and digest come from the untouched content, so an unaltered transfer passes the
        // check and each test spoils just one thing.
        model
            = SpeechModel{"tiny-test", "Test", "For tests", static_cast<std::int64_t>(content.size()), sha256(content)};
    }

    // Serves the file; `corrupt` changes one byte, `dropAfter` breaks the first answer off.
    void serve(bool corrupt = false, std::optional<std::size_t> dropAfter = {}, int status = 200)
    {
        auto served = std::make_shared<std::string>(content);
        // Only the served copy changes, from 104 to 105 at this byte. The length stays right, so
        // the digest alone can tell the difference.
        if (corrupt)
            (*served)[1234] ^= 0x01;
        // Shared, because the handler outlives this call and its captures are const: the flag must
        // survive from one request to the next so that only the first answer is cut.
        auto first = std::make_shared<bool>(true);
        host.route("GET", "/acct/whisper.cpp/resolve/main/ggml-tiny-test.bin",
            [served, first, dropAfter, status](const StandinRequest& request) {
                StandinReply reply = StandinReply::with(status, status == 200 ? *served : "Entry not found");
                reply.contentType = "application/octet-stream";
                // "bytes=" is 6 characters long and stoul stops at the dash, so "bytes=70000-"
                // gives 70000 and the answer says "bytes 70000-199999/200000".
                if (const auto range = request.header("Range"); range && status == 200) {
                    const std::size_t from = std::stoul(range->substr(6));
                    reply.status = 206;
                    reply.body = served->substr(from);
                    reply.header(
                        "Content-Range", fmt::format("bytes {}-{}/{}", from, served->size() - 1, served->size()));
                }
                if (*first && dropAfter)
                    reply.dropAfterBytes = *dropAfter;
                *first = false;
                return reply;
            });
        host.start();
        makeDownloader();
    }

    void makeDownloader()
    {
        // The override is looked up at each call, not copied here, so a test may still set the
        // free space after the downloader exists.
        downloader = std::make_unique<ModelDownloader>(scheduler, pool, runtime->places.modelsDir,
            ModelHost{host.baseUrl(), "acct"}, [this](const std::filesystem::path& folder) {
                return space ? space : ModelDownloader::availableSpace(folder);
            });
        downloader->setOnInstalled([this](const SpeechModel& m) { installed.push_back(m.name); });
        downloader->setOnChange([this] { ++changes; });
    }

    // True after success, failure or cancellation alike; a test must check separately which one it
    // was.
    bool idleOrFailed() const { return !downloader->isBusy(); }
    // A timeout fails the test but only leaves this helper: the calling test carries on with its
    // next line.
    void waitUntilSettled()
    {
        ASSERT_TRUE(scheduler.waitUntil([&] { return idleOrFailed(); }, 30s));
    }

    // Empty both when the model has no progress entry, as after a successful install, and when its
    // entry is in another state.
    std::optional<std::string> failure() const
    {
        const auto it = downloader->progress().find(model.name);
        if (it == downloader->progress().end() || it->second.state != ModelDownloader::Progress::State::failed)
            return std::nullopt;
        return it->second.message;
    }
    // Lists everything, so a leftover partial file shows up too. The directory order is
    // unspecified, which is harmless while tests expect one name at most.
    std::vector<std::string> filesInModels() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(runtime->places.modelsDir))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(ModelDownloaderTest, DownloadsVerifiesAndInstallsOnce)
{
    serve();
    downloader->download(model);
    downloader->download(model); // while the first runs: nothing
    waitUntilSettled();
    EXPECT_EQ(host.requestCount(), 1u);
    EXPECT_EQ(installed, std::vector<std::string>{"tiny-test"});
    // A finished download removes its entry; it does not stay behind in a done state.
    EXPECT_TRUE(downloader->progress().empty());
    EXPECT_EQ(filesInModels(), std::vector<std::string>{"ggml-tiny-test.bin"});
    EXPECT_EQ(Files::read(runtime->places.modelsDir / "ggml-tiny-test.bin"), content);
    // A lower bound only, because the number of progress notices during the transfer is not fixed.
    EXPECT_GE(changes, 3); // downloading, verifying, installed
    const std::string log = logText();
    // 200,000 bytes is below half a megabyte and so rounds to 0 MB.
    EXPECT_NE(log.find("Downloading ggml-tiny-test.bin (0 MB) from Hugging Face"), std::string::npos);
    EXPECT_NE(log.find("Speech model ggml-tiny-test.bin downloaded and verified"), std::string::npos);

    const int before = changes;
    downloader->download(model); // the file exists
    EXPECT_EQ(changes, before);
    EXPECT_EQ(host.requestCount(), 1u);
}

TEST_F(ModelDownloaderTest, OneChangedByteIsNeverInstalled)
{
    serve(true);
    // What each change shows: however fast the transfer, the last bytes are seen before the check.
    std::vector<std::string> seen;
    // Replaces the counting callback set by serve(), so it has to come after that call. Equal
    // neighbours are folded into one entry.
    downloader->setOnChange([&] {
        const auto it = downloader->progress().find(model.name);
        if (it == downloader->progress().end())
            return;
        const auto& progress = it->second;
        using State = ModelDownloader::Progress::State;
        // The states are tested before the byte counts, since all bytes may also have been
        // received while verifying or after a failure.
        const std::string now = progress.state == State::verifying ? "verifying"
            : progress.state == State::failed                      ? "failed"
            : progress.received == progress.total                  ? "all bytes"
                                                                   : "downloading";
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
    });
    downloader->download(model);
    waitUntilSettled();
    // Must stop the test when it fails: the next check steps back three entries from the end.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
        (std::vector<std::string>{"all bytes", "verifying", "failed"}));
    EXPECT_EQ(failure(), "The download was damaged. Try again.");
    EXPECT_TRUE(filesInModels().empty());
    EXPECT_TRUE(installed.empty());
}

TEST_F(ModelDownloaderTest, AnEntryWithoutDigestIsNeverInstalled)
{
    serve();
    // A missing digest counts as a mismatch, not as permission to skip the check. The name stays,
    // so failure() still finds the entry.
    model.sha256.clear();
    downloader->download(model);
    waitUntilSettled();
    EXPECT_EQ(failure(), "The download was damaged. Try again.");
    EXPECT_TRUE(filesInModels().empty());
}

TEST_F(ModelDownloaderTest, HttpErrorLeavesNoFile)
{
    serve(false, {}, 404);
    downloader->download(model);
    waitUntilSettled();
    EXPECT_EQ(failure(), "Download failed (HTTP 404)");
    EXPECT_TRUE(filesInModels().empty());
}

TEST_F(ModelDownloaderTest, ABrokenOffDownloadResumes)
{
    // The first answer breaks off after 70,000 of 200,000 bytes; the second request is answered in
    // full from where it asks to start.
    serve(false, 70'000);
    downloader->download(model);
    waitUntilSettled();
    EXPECT_EQ(failure(), "No internet connection");
    EXPECT_NE(logText().find("Speech model ggml-tiny-test.bin: No internet connection"), std::string::npos);

    downloader->download(model);
    waitUntilSettled();
    EXPECT_EQ(installed, std::vector<std::string>{"tiny-test"});
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The offset equals the bytes already received, so the first part was kept across the failure.
    // The digest check then covers both parts together.
    EXPECT_EQ(requests[1].header("Range"), "bytes=70000-");
    EXPECT_EQ(Files::read(runtime->places.modelsDir / "ggml-tiny-test.bin"), content);
    EXPECT_EQ(filesInModels().size(), 1u);
}

TEST_F(ModelDownloaderTest, NotEnoughSpace)
{
    serve();
    // More than the 264 MB named in the message, yet refused: the downloader wants room beyond the
    // file's own size.
    space = 300'000'000;
    const SpeechModel& english = SpeechModel::english();
    downloader->download(english);
    // No waiting here: the refusal is recorded before download() returns, and no request goes out.
    const auto& entry = downloader->progress().at(english.name);
    EXPECT_EQ(entry.state, ModelDownloader::Progress::State::failed);
    EXPECT_EQ(entry.message, "Not enough free space (needs 264 MB)");
    EXPECT_EQ(host.requestCount(), 0u);
}

TEST_F(ModelDownloaderTest, CancelledDownloadStartsAgainFromTheBeginning)
{
    host.route("GET", "/acct/whisper.cpp/resolve/main/ggml-tiny-test.bin", [this](const StandinRequest& request) {
        StandinReply reply = StandinReply::with(200, content);
        // Holds back the answer to a request from the beginning, which leaves time to cancel while
        // it is under way. The second request has no range either, so it waits as well, within the
        // 30 seconds allowed.
        if (!request.header("Range"))
            reply.after(3s);
        return reply;
    });
    host.start();
    makeDownloader();
    downloader->download(model);
    // Cancelling before the request arrived would leave the server with fewer than the two
    // requests counted below.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return host.requestCount() == 1; }));
    downloader->cancel(model);
    EXPECT_TRUE(downloader->progress().empty());
    EXPECT_NE(logText().find("Download of ggml-tiny-test.bin cancelled"), std::string::npos);
    downloader->download(model);
    waitUntilSettled();
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Unlike a broken-off download, a cancelled one leaves nothing to resume from.
    EXPECT_FALSE(requests[1].header("Range").has_value());
    EXPECT_EQ(installed, std::vector<std::string>{"tiny-test"});
    // Pool work ends first, then whatever is queued on the scheduler runs, so a late step of the
    // cancelled download would still show in the folder listing.
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(filesInModels(), std::vector<std::string>{"ggml-tiny-test.bin"});
}

TEST(SpeechModel, CatalogueAndRules)
{
    // Megabytes are decimal and rounded to the nearest, with half going up: 500,000 becomes 1 and
    // 499,999 becomes 0.
    EXPECT_EQ(SpeechModel::format(264'477'561), "264 MB");
    EXPECT_EQ(SpeechModel::format(264'464'607), "264 MB");
    EXPECT_EQ(SpeechModel::format(500'000), "1 MB");
    EXPECT_EQ(SpeechModel::format(499'999), "0 MB");
    EXPECT_TRUE(SpeechModel::named("small-q8_0").has_value());
    // Model names are matched by exact case, whereas the engine setting below is also accepted as
    // "LOCAL".
    EXPECT_FALSE(SpeechModel::named("Small-Q8_0").has_value());
    EXPECT_EQ(SpeechModel::english().url(),
        "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q8_0.bin");

    Config::Transcription config;
    auto names = [](const std::vector<SpeechModel>& models) {
        std::vector<std::string> result;
        for (const auto& m : models)
            result.push_back(m.name);
        return result;
    };
    struct Case {
        const char* engine;
        const char* mode;
        std::vector<std::string> needed;
        std::optional<std::string> essential;
    };
    // With "auto" both models are needed but only the English one is essential; the remote engines
    // need neither.
    const Case cases[] = {
        {"local", "english", {"small.en-q8_0"}, "small.en-q8_0"},
        {"LOCAL", "german", {"small-q8_0"}, "small-q8_0"},
        {"local", "auto", {"small.en-q8_0", "small-q8_0"}, "small.en-q8_0"},
        {"groq", "auto", {}, std::nullopt},
        {"openai", "english", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        config.engine = c.engine;
        config.languageMode = c.mode;
        EXPECT_EQ(names(SpeechModel::needed(config)), c.needed) << c.engine << c.mode;
        const auto essential = SpeechModel::essential(config);
        EXPECT_EQ(essential ? std::optional(essential->name) : std::nullopt, c.essential);
    }
}

TEST_F(ModelDownloaderTest, AvailabilityFollowsTheSettings)
{
    Config::Transcription settings;
    settings.languageMode = "automatic";
    // Asks afresh at each call, so it follows later changes to both the settings and the models
    // folder.
    auto missing = [&] {
        std::vector<std::string> result;
        for (const auto& m : SpeechModel::missing(settings, runtime->places))
            result.push_back(m.name);
        return result;
    };
    EXPECT_EQ(missing(), (std::vector<std::string>{"small.en-q8_0", "small-q8_0"}));
    // A one-byte file is enough to count as present: this query does not compare size or digest.
    Files::writeAtomically(runtime->places.modelsDir / "ggml-small-q8_0.bin", "m");
    EXPECT_EQ(missing(), std::vector<std::string>{"small.en-q8_0"});
    Files::writeAtomically(root / "mine.bin", "m");
    settings.localModel = (root / "mine.bin").string(); // the user's own file counts
    EXPECT_TRUE(missing().empty());
}

} // namespace
