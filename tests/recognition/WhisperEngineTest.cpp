// Runs the real whisper-cli and whisper-server with generated models that "hear" a fixed phrase.
#include "recognition/LocalWhisper.h"
#include "recognition/TranscriptionError.h"
#include "recognition/WhisperServer.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

// Answers that come through LocalWhisper are compared with these phrases exactly as written, while
// answers taken straight from the server are expected with a leading space and a trailing newline
// around them.
const char* englishPhrase = "Hello from the test model.";
const char* germanPhrase = "Guten Tag aus dem Testmodell.";

// Real child processes run here while the timeouts follow the scheduler's virtual clock, so a test
// passes ten idle minutes with one advance() call. The fixture points the configuration at the two
// generated models, and each test then works either through LocalWhisper, which picks the program
// and model from that configuration, or directly on a WhisperServer with a hand-made request.
class WhisperEngineTest : public ::testing::Test, public SpeechFixture {
protected:
    std::filesystem::path wav;

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // the programs reports a skip and never reaches the model setup below.
        if (!std::filesystem::exists(realWhisperCli()) || !std::filesystem::exists(realWhisperServer()))
            GTEST_SKIP() << "whisper-cli / whisper-server not built (run scripts/setup)";
        config.whisperBinary = realWhisperCli().string();
        // The two models give different phrases and languages, so the text of an answer alone
        // tells which model produced it.
        config.localModel = testModel("ggml-test-en.bin", englishPhrase, "en").string();
        config.multilingualModel = testModel("ggml-test-de.bin", germanPhrase, "de").string();
        config.threads = 2;
        wav = writeWav("speech.wav", 5);
    }

    template <typename T>
    JobOutcome<T> drive(Task<T> task)
    {
        // The qualification is needed: inside the class, the plain name finds this one-argument
        // member and not the namespace function that takes the scheduler.
        return test::drive(scheduler, std::move(task));
    }

    // Two calls with the same arguments describe the same server setup, so the second can reuse
    // the running child. A different thread count makes the server restart.
    WhisperServer::Request request(const std::string& server, int threads = 2) const
    {
        WhisperServer::Request r;
        r.wav = wav;
        r.server = server;
        r.model = config.localModel;
        r.threads = threads;
        r.language = "en";
        r.keepMinutes = 10;
        return r;
    }

    // A whisper-server launcher that counts its launches.
    std::string countingServer() const
    {
        const auto script = root / "server-bin" / "whisper-server";
        std::filesystem::create_directories(script.parent_path());
        // Each launch appends one line before exec replaces the shell. Because exec keeps the PID,
        // the process that was launched becomes the real server itself, and tests that kill it or
        // ask who owns its port reach the server and not a shell around it. The quoted "$@" hands
        // the arguments on without splitting them at spaces.
        Files::writeAtomically(script,
            "#!/bin/sh\necho x >> '" + (root / "launches").string() + "'\nexec '" + realWhisperServer().string()
                + "' \"$@\"\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    std::size_t launches() const
    {
        // No file means the launcher never ran, which gives 0; after two launches the file holds
        // "x\nx\n" and the count is 2.
        const auto text = Files::readIfPresent(root / "launches").value_or("");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(WhisperEngineTest, OneShotRunsGiveTheExactTextInEachLanguageMode)
{
    struct Case {
        const char* mode;
        const char* text;
        const char* language;
    };
    // The automatic case expects German because the multilingual model, the one that hears German,
    // decides the language there.
    for (const Case& c : {Case{"english", englishPhrase, "en"}, Case{"german", germanPhrase, "de"},
             Case{"automatic", germanPhrase, "de"}}) {
        config.languageMode = c.mode;
        LocalWhisper local(config, *runtime);
        // The virtual clock stands still here, so the 2.5 s limit of the automatic mode's
        // language check never runs out however slowly a loaded machine runs whisper-cli.
        const Transcript transcript = finish(scheduler, local.transcribe(wav, std::nullopt)).get();
        EXPECT_EQ(transcript, (Transcript{c.text, c.language})) << c.mode;
    }
    // No server may have been started on the way: all three answers have to come from one-shot
    // runs.
    EXPECT_EQ(englishServer->runningPID(), 0);
}

TEST_F(WhisperEngineTest, LanguageDetectionWithTheOneShotProgram)
{
    LocalWhisper local(config, *runtime);
    EXPECT_EQ(drive(local.detectLanguage(wav, 4.0)).get().language, "de");
}

TEST_F(WhisperEngineTest, KeptLoadedServerStartsAnswersAndStopsWhenIdle)
{
    // A keep time above zero is what sends the transcription through the kept-loaded server
    // instead of a one-shot run.
    config.keepLoadedMinutes = 10;
    LocalWhisper local(config, *runtime);
    EXPECT_EQ(drive(local.transcribe(wav, std::nullopt)).get().text, englishPhrase);
    const int pid = englishServer->runningPID();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(englishServer->isReady());
    // The file holds the child's PID and then the PID of the program that owns it. killStale reads
    // the same format and leaves a server alone while its owner still runs.
    EXPECT_EQ(Files::read(englishServer->pidFile()), std::to_string(pid) + " " + std::to_string(::getpid()));
    struct stat info {};
    ASSERT_EQ(::stat(englishServer->pidFile().c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string log = logText();
    EXPECT_NE(log.find("whisper-server (english) ready in"), std::string::npos);
    EXPECT_NE(log.find("whisper.cpp (loaded model) finished in"), std::string::npos);

    // A second request reuses the child.
    EXPECT_EQ(drive(local.transcribe(wav, std::nullopt)).get().text, englishPhrase);
    EXPECT_EQ(englishServer->runningPID(), pid);

    // The two steps meet the limit from both sides: after 9 min 59 s the child must still be
    // there, and the one further second completes the 10 minutes.
    scheduler.advance(9min + 59s);
    EXPECT_EQ(englishServer->runningPID(), pid);
    scheduler.advance(1s);
    EXPECT_EQ(englishServer->runningPID(), 0);
    EXPECT_NE(
        logText().find("whisper-server (english) stopped after 10.0 min idle (memory released)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(englishServer->pidFile()));
    // runningPID() is already 0 at this point, but the process itself may still be ending, so the
    // pool's work has to finish before the PID is checked.
    pool.waitForIdle();
    EXPECT_FALSE(isProcessAlive(pid));
}

TEST_F(WhisperEngineTest, KeepMinutesOfZeroStopsAfterSixSeconds)
{
    const std::string server = countingServer();
    WhisperServer::Request r = request(server);
    // Zero doesn't mean an immediate stop: the child stays for 6 s, checked here as 5.9 s alive
    // and another 0.1 s gone. The log still gives the keep time as 0.0 min.
    r.keepMinutes = 0;
    drive(englishServer->transcribeDetailed(r)).get();
    ASSERT_GT(englishServer->runningPID(), 0);
    scheduler.advance(5900ms);
    EXPECT_GT(englishServer->runningPID(), 0);
    scheduler.advance(100ms);
    EXPECT_EQ(englishServer->runningPID(), 0);
    EXPECT_NE(
        logText().find("whisper-server (english) stopped after 0.0 min idle (memory released)"), std::string::npos);
}

TEST_F(WhisperEngineTest, PrepareOnAReadyServerDoesNothing)
{
    const std::string server = countingServer();
    drive(englishServer->prepare(server, config.localModel, 2, 10)).get();
    ASSERT_TRUE(englishServer->isReady());
    // An unchanged log size shows that the second call didn't even report a start, which the
    // launch count alone wouldn't reveal.
    const auto logSize = logText().size();
    drive(englishServer->prepare(server, config.localModel, 2, 10)).get();
    EXPECT_EQ(launches(), 1u);
    EXPECT_EQ(logText().size(), logSize);
}

TEST_F(WhisperEngineTest, ACrashedServerIsReplacedAtTheNextRequest)
{
    const std::string server = countingServer();
    drive(englishServer->transcribeDetailed(request(server))).get();
    const int pid = englishServer->runningPID();
    ::kill(pid, SIGKILL);
    // Every thread gone: ended, whether the descriptor watcher has reaped it already or not yet.
    ASSERT_TRUE(pollUntil(scheduler, [&] {
        // With WNOHANG, waitid also returns 0 when nothing has ended yet, and si_pid then stays 0;
        // hence the zeroed struct and the PID comparison. WNOWAIT leaves the ended child in place
        // for the program's own reaping. ECHILD means that has already happened.
        siginfo_t info{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        return (waited == 0 && info.si_pid == pid) || (waited == -1 && errno == ECHILD);
    }));
    EXPECT_EQ(
        drive(englishServer->transcribeDetailed(request(server))).get().text, std::string(" ") + englishPhrase + "\n");
    EXPECT_EQ(launches(), 2u);
}

TEST_F(WhisperEngineTest, LanguageDetectionThroughTheServer)
{
    // This setting is the difference from the one-shot detection test: the same question now has
    // to leave a running child on the multilingual server.
    config.keepLoadedMinutes = 1;
    LocalWhisper local(config, *runtime);
    EXPECT_EQ(drive(local.detectLanguage(wav, 4.0)).get().language, "de");
    EXPECT_GT(multilingualServer->runningPID(), 0);
}

TEST_F(WhisperEngineTest, TwoRequestsDuringOneStartShareOneLaunch)
{
    const std::string server = countingServer();
    // Both requests are launched before the clock is driven, so the second arrives while the first
    // one's start is still under way.
    auto first = launch(englishServer->transcribeDetailed(request(server)));
    auto second = launch(englishServer->transcribeDetailed(request(server)));
    // The limit is taken from the real clock, since the loop itself moves the virtual one: each
    // turn waits briefly for real work and then advances 50 virtual milliseconds so that pending
    // timers can fire.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(first->done && second->done) && std::chrono::steady_clock::now() < deadline) {
        scheduler.waitUntil([&] { return first->done && second->done; }, 10ms);
        scheduler.advance(50ms);
    }
    EXPECT_EQ(first->get().text, std::string(" ") + englishPhrase + "\n");
    EXPECT_EQ(second->get().text, std::string(" ") + englishPhrase + "\n");
    EXPECT_EQ(launches(), 1u);
}

TEST_F(WhisperEngineTest, AnotherThreadCountRestartsOnANewPort)
{
    const std::string server = countingServer();
    drive(englishServer->transcribeDetailed(request(server, 2))).get();
    const int oldPid = englishServer->runningPID();
    const int oldPort = englishServer->port();
    // Only the thread count differs, from 2 to 1, and that is enough to replace the child.
    drive(englishServer->transcribeDetailed(request(server, 1))).get();
    EXPECT_EQ(launches(), 2u);
    EXPECT_NE(englishServer->runningPID(), oldPid);
    EXPECT_NE(englishServer->port(), oldPort);
    pool.waitForIdle();
    EXPECT_FALSE(isProcessAlive(oldPid));
}

TEST_F(WhisperEngineTest, AForeignListenerOnThePortIsDetected)
{
    const std::string server = countingServer();
    drive(englishServer->transcribeDetailed(request(server))).get();
    EXPECT_TRUE(WhisperServer::ownsListener(englishServer->runningPID(), englishServer->port()));

    // Another program joins the port (whisper-server sets SO_REUSEPORT).
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Linux lets two sockets listen on the same address and port only if both set SO_REUSEPORT
    // before binding, so without this the bind below would fail.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(englishServer->port()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    try {
        drive(englishServer->transcribeDetailed(request(server))).get();
        // Reached only if the request returned normally. The expected path is the exception, and
        // afterwards the child must have been given up as well.
        ADD_FAILURE() << "the foreign listener went unnoticed";
    } catch (const TranscriptionError& error) {
        EXPECT_NE(error.description().find("another program listens on port"), std::string::npos);
    }
    EXPECT_EQ(englishServer->runningPID(), 0);
    ::close(fd);
}

// A local client of the server's port reaches it on 127.0.0.1, ::1, ::ffff:127.0.0.1 and the
// wildcard addresses: a foreign listener on any of them counts, one on another loopback address
// does not.
TEST_F(WhisperEngineTest, ForeignListenersOnEveryAddressAClientReachesAreNoticed)
{
    const std::string server = countingServer();
    drive(englishServer->transcribeDetailed(request(server))).get();
    const int port = englishServer->port();
    const int pid = englishServer->runningPID();
    ASSERT_TRUE(WhisperServer::ownsListener(pid, port));

    struct Listener {
        int family;
        const char* address;
        bool counts;
    };
    std::string unbindable; // rows this machine can't set up; every other row still runs
    for (const Listener& row : {Listener{AF_INET, "0.0.0.0", true}, Listener{AF_INET6, "::1", true},
             Listener{AF_INET6, "::", true}, Listener{AF_INET, "127.0.0.2", false}}) {
        SCOPED_TRACE(row.address);
        const int fd = ::socket(row.family, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        int bound = -1;
        if (row.family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            ::inet_pton(AF_INET, row.address, &address.sin_addr);
            address.sin_port = htons(static_cast<uint16_t>(port));
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, row.address, &address.sin6_addr);
            address.sin6_port = htons(static_cast<uint16_t>(port));
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (bound != 0) {
            ::close(fd);
            unbindable += std::string(unbindable.empty() ? "" : ", ") + row.address;
            continue;
        }
        ASSERT_EQ(::listen(fd, 4), 0);
        EXPECT_EQ(WhisperServer::ownsListener(pid, port), !row.counts);
        ::close(fd);
        // Closing the socket restores sole ownership, so a false answer in the next row can come
        // only from that row's own listener.
        EXPECT_TRUE(WhisperServer::ownsListener(pid, port));
    }
    // The skip comes after the loop, so failures in the rows that did run are still reported.
    if (!unbindable.empty())
        GTEST_SKIP() << "this machine can't bind " << unbindable;
}

TEST_F(WhisperEngineTest, LeftoverServersAreStoppedOnlyWhenSafe)
{
    // A stand-in "whisper-server" (sleep under that name) and an unrelated program.
    const auto fakeServer = root / "leftover" / "whisper-server";
    std::filesystem::create_directories(fakeServer.parent_path());
    // The copy makes the running program's /proc exe link end in "whisper-server", while the
    // unrelated process started from /bin/sleep keeps its own name.
    std::filesystem::copy_file("/bin/sleep", fakeServer);
    // If exec fails, the child leaves through _exit, so it never carries on running the test
    // program's code or exit handlers.
    auto start = [](const std::string& program) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    struct Case {
        std::string content;
        bool killed;
        bool fileStays;
    };
    const pid_t other = start("/bin/sleep");
    std::vector<pid_t> servers;
    const auto pidFile = root / "stale.pid";
    // Between fork and exec the child's exe link still names the test program. This polls for up
    // to 200 × 5 ms, about a second, until the new name shows, so that killStale doesn't meet the
    // child too early.
    auto serverPid = [&] {
        servers.push_back(start(fakeServer.string()));
        for (int i = 0; i < 200
             && std::filesystem::read_symlink("/proc/" + std::to_string(servers.back()) + "/exe").filename()
                 != "whisper-server";
             ++i)
            std::this_thread::sleep_for(5ms);
        return servers.back();
    };
    const pid_t first = serverPid();
    const pid_t second = serverPid();
    const Case cases[] = {
        {"  " + std::to_string(first) + "\n", true, false}, // no owner noted
        {std::to_string(other) + " 999999", false, false}, // another program
        {std::to_string(second) + " " + std::to_string(::getpid()), false, true}, // owner still runs
        {"abc", false, true},
        {"0", false, true},
    };
    for (const Case& c : cases) {
        Files::writeAtomically(pidFile, c.content);
        WhisperServer::killStale(pidFile);
        // The file goes when its server was stopped or its PID belongs to another program; it
        // stays while the owner runs, and also when the content gives no usable PID.
        EXPECT_EQ(std::filesystem::exists(pidFile), c.fileStays) << c.content;
    }
    int status = 0;
    // Left alone, the sleep would exit normally after 30 s, so ending by SIGTERM proves that
    // killStale stopped it.
    EXPECT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // With WNOHANG, 0 means the child exists and hasn't ended.
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0); // still running
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0);
    // Both survivors are killed and then waited for, so the test leaves neither running processes
    // nor zombies.
    for (const pid_t pid : {second, other}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_NE(logText().find("Stopped leftover whisper-server (pid " + std::to_string(first) + ")"), std::string::npos);
}

} // namespace
