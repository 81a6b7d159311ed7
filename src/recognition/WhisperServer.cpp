/*
 * Keeps one whisper-server child per instance with its model loaded and sends it transcription
 * requests over loopback HTTP. A request first makes sure a fitting server runs, joining a start
 * already under way, then checks that the child itself holds the port, posts the audio and arms an
 * idle timer that ends the child later. The process, port, model, thread count and request count
 * describe the current child, change on the main thread and are reset together by stop(). Code
 * that resumes after a wait therefore compares its own pointer with the member before touching
 * them. A pid file lets a later run find a child left behind by a crash.
 */
#include "recognition/WhisperServer.h"

#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "recognition/TranscriptionError.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/HttpClient.h"
#include "support/MultipartBody.h"
#include "support/Redaction.h"
#include "support/SharedOutcome.h"
#include "support/WatchedChild.h"
#include "support/MainThread.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// The limit is checked between health requests, so one begun just before it can still run for its
// own timeout. At 50 ms a pause there are at most about 1800 rounds.
constexpr auto healthLimit = 90s;
constexpr auto healthInterval = 50ms;

// The shortest decimal form, with at least one decimal: 10 -> "10.0", 0.5 -> "0.5".
std::string minutesText(double minutes)
{
    std::string text = fmt::format("{}", minutes);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// Signal 0 tests for existence without sending anything; EPERM means the process exists but
// belongs to someone else. Zero and negative ids are refused first, because kill() would take them
// as process groups.
bool processIsAlive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// "<server pid> <owner pid>"; the owner is missing in files of older runs.
struct PidFileContent {
    std::int32_t pid = 0;
    std::int32_t owner = 0;
};

// "123 456" gives pid 123 and owner 456, while "123" alone or "123 x" gives owner 0, which callers
// take as no known owner. A first word that isn't wholly a number, such as "12x", gives none.
std::optional<PidFileContent> parsePidFile(const std::string& text)
{
    std::istringstream in(text);
    std::string first;
    std::string second;
    in >> first >> second;
    auto parse = [](const std::string& token) -> std::optional<std::int32_t> {
        if (token.empty())
            return std::nullopt;
        std::size_t used = 0;
        try {
            const long long value = std::stoll(token, &used, 10);
            // stoll stops quietly at the first character that isn't a digit, so the used length
            // must cover the whole token; the range test keeps the narrowing cast below from
            // changing the value.
            if (used != token.size() || value < INT32_MIN || value > INT32_MAX)
                return std::nullopt;
            return static_cast<std::int32_t>(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto pid = parse(first);
    if (!pid)
        return std::nullopt;
    PidFileContent content{*pid, 0};
    if (const auto owner = parse(second))
        content.owner = *owner;
    return content;
}

// Whether a listening address is one a local client of 127.0.0.1:port can reach: 127.0.0.1, ::1,
// ::ffff:127.0.0.1 or a wildcard address.
bool reachesLoopback(int family, const std::uint32_t (&address)[4])
{
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (family == AF_INET)
        return address[0] == loopback || address[0] == 0;
    const bool zeroes = address[0] == 0 && address[1] == 0;
    return zeroes
        && ((address[2] == 0 && (address[3] == 0 || address[3] == htonl(1)))
            || (address[2] == htonl(0xFFFF) && address[3] == loopback));
}

// The inodes of the TCP sockets listening on the port, asked of the kernel's socket monitor (a
// few listening sockets come back, where /proc/net/tcp lists every connection of the machine
// and takes milliseconds). None when the monitor can't be asked.
std::optional<std::set<unsigned long>> monitoredListenerInodes(int port)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    std::set<unsigned long> inodes;
    bool complete = true;
    // The families are asked one after the other on the same socket; the second request goes out
    // when the first dump has been read to its end, so their answers don't mix.
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = static_cast<std::uint8_t>(family);
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = 1U << 10; // TCP_LISTEN
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            complete = false;
            break;
        }
        // A dump may span several datagrams, so reading goes on until the kernel's NLMSG_DONE. An
        // error message or a failed read clears `complete`, which ends this loop and also keeps
        // the next family's loop from starting.
        bool done = false;
        while (!done && complete) {
            alignas(nlmsghdr) char buffer[16384];
            const ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
            if (length <= 0) {
                complete = false;
                break;
            }
            int left = static_cast<int>(length);
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (message->nlmsg_type == NLMSG_ERROR) {
                    complete = false;
                    break;
                }
                // The request filters by family, protocol and state but not by port, so the port
                // and address are compared here; the port arrives in network byte order.
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
                if (ntohs(socket->id.idiag_sport) == port
                    && reachesLoopback(socket->idiag_family, socket->id.idiag_src))
                    inodes.insert(socket->idiag_inode);
            }
        }
    }
    ::close(fd);
    // A partial set is worse than none: a missing foreign listener would make the port look as if
    // it were the child's alone. None sends the caller to the /proc tables instead.
    if (!complete)
        return std::nullopt;
    return inodes;
}

// Inodes of the listening TCP sockets on `port` bound to loopback or a wildcard address.
std::set<unsigned long> listenerInodes(int port)
{
    if (auto inodes = monitoredListenerInodes(port))
        return std::move(*inodes);
    std::set<unsigned long> inodes;
    // The tables print ports as four upper-case hex digits, so 8080 is looked for as "1F90".
    const std::string portHex = fmt::format("{:04X}", port);
    const std::set<std::string> addresses = {
        "0100007F", "00000000", // tcp
        "00000000000000000000000000000000", "0000000000000000FFFF00000100007F", // tcp6
        "00000000000000000000000001000000", // ::1
    };
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.find(':');
            // State 0A is 10, the listening state; connections that merely use the port locally
            // are passed over.
            if (state != "0A" || colon == std::string::npos || local.substr(colon + 1) != portHex)
                continue;
            if (addresses.contains(local.substr(0, colon)))
                inodes.insert(inode);
        }
    }
    return inodes;
}

// Each descriptor in /proc/<pid>/fd is a link, and a socket's reads "socket:[12345]": 14
// characters, of which the 5 from position 8 are the inode. When the directory can't be opened the
// set is empty, so ownsListener() then answers no.
std::set<unsigned long> socketInodesOf(int pid)
{
    std::set<unsigned long> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.starts_with("socket:[") && target.ends_with("]"))
            inodes.insert(std::stoul(target.substr(8, target.size() - 9)));
    }
    return inodes;
}

// Polls /health until it answers 200, and throws on the time limit, on cancellation or when the
// child exits. Checking the child in each round reports a failed start at once instead of after
// the full limit.
Task<void> waitUntilHealthy(Scheduler& scheduler,
    Executor& pool,
    int port,
    std::shared_ptr<WatchedChild> child,
    std::string role,
    CancellationToken token)
{
    const auto start = scheduler.now();
    HttpRequest health;
    health.url = fmt::format("http://127.0.0.1:{}/health", port);
    health.timeout = 5s;
    health.maxResponseBytes = 64 * 1024;
    while (true) {
        if (scheduler.now() - start >= healthLimit)
            throw TranscriptionError::timedOut();
        token.throwIfCancelled();
        if (child->hasEnded())
            throw TranscriptionError::whisperFailed("whisper-server exited during startup");
        long status = 0;
        try {
            const HttpResponse answer = co_await HttpClient::send(pool, health, token);
            status = answer.status;
        } catch (const HttpError&) {
            // While the server isn't listening yet the request fails, which counts as "not ready"
            // and leads to another round. Other exceptions, cancellation among them, leave the
            // loop.
            status = 0;
        }
        if (status == 200) {
            Log::info(fmt::format(
                "whisper-server ({}) ready in {:.2f}s (model kept loaded)", role, scheduler.secondsSince(start)));
            co_return;
        }
        const bool slept = co_await scheduler.sleep(healthInterval, token);
        if (!slept)
            throw Cancelled();
    }
}

// Runs the health wait and settles the shared outcome; holds only what it was given.
Task<void> runStartup(Scheduler& scheduler,
    Executor& pool,
    int port,
    std::shared_ptr<WatchedChild> child,
    std::string role,
    CancellationToken token,
    SharedOutcome<std::monostate> outcome)
{
    // This task is detached, so no caller would receive an exception from it; every one goes into
    // the outcome, where the waiting callers find it.
    try {
        co_await waitUntilHealthy(scheduler, pool, port, std::move(child), std::move(role), std::move(token));
        outcome.succeed(std::monostate{});
    } catch (...) {
        outcome.fail(std::current_exception());
    }
}

} // namespace

// A start under way: its health wait's outcome and cancellation, and how many callers wait.
struct WhisperServer::Startup {
    explicit Startup(Scheduler& scheduler)
        : outcome(scheduler)
    {
    }
    SharedOutcome<std::monostate> outcome;
    CancellationSource cancel;
    // Counted by awaitStartup(): when the last caller leaves an unfinished start, the start is
    // stopped.
    int waiters = 0;
};

WhisperServer::WhisperServer(Scheduler& scheduler, Executor& pool, std::string role, std::filesystem::path pidFile)
    : m_scheduler(scheduler)
    , m_pool(pool)
    , m_role(std::move(role))
    , m_pidFile(std::move(pidFile))
{
}

// stop() also cancels the idle timer, whose callback holds `this`.
WhisperServer::~WhisperServer()
{
    stop();
}

// Each role has a pid file of its own, so the two servers can run side by side without overwriting
// each other's record.
std::unique_ptr<WhisperServer> WhisperServer::makeEnglish(Scheduler& scheduler, Executor& pool)
{
    return std::make_unique<WhisperServer>(scheduler, pool, "english", Paths::configDir() / englishPidFileName);
}

std::unique_ptr<WhisperServer> WhisperServer::makeMultilingual(Scheduler& scheduler, Executor& pool)
{
    return std::make_unique<WhisperServer>(
        scheduler, pool, "multilingual", Paths::configDir() / multilingualPidFileName);
}

// Cancelling a request stops the whole server, because an inference it has begun would run on and
// hold up the next request; the next call then loads the model again. Other HTTP errors are passed
// on with the server left running.
Task<WhisperServer::Detailed> WhisperServer::transcribeDetailed(Request request, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_idleTimer != 0)
        m_scheduler.cancelTimer(m_idleTimer); // disarmed for the request; the handle stays held
    m_idleTimer = 0;

    co_await ensureRunning(request.server, request.model, request.threads, token);
    if (token.isCancelled()) { // cancelled as the server became ready: stopped like any cancelled request
        stop();
        throw Cancelled();
    }
    const int pid = m_process ? m_process->pid() : 0;
    // Checked before the audio leaves this process: freePort() gives the port back before the
    // child binds it, so another program may have taken it and answered the health request. With
    // no child the pid is 0 and the check fails too.
    if (!ownsListener(pid, m_port)) {
        const int port = m_port;
        stop();
        throw TranscriptionError::whisperFailed(fmt::format("another program listens on port {}", port));
    }

    MultipartBody body;
    // The detected language comes back in the JSON form alone, so plain text is asked for when the
    // language is already known.
    body.addText("response_format", request.detectLanguage ? "verbose_json" : "text");
    body.addText("temperature", "0");
    body.addText("no_timestamps", request.timestamps ? "false" : "true");
    if (request.detectLanguage) {
        body.addText("language", "auto");
        body.addText("detect_language", "true");
    } else {
        body.addText("language", request.language);
    }
    if (request.durationMs)
        body.addText("duration", std::to_string(*request.durationMs));
    if (!request.prompt.empty())
        body.addText("prompt", request.prompt);
    body.addFile("file", "audio.wav", "audio/wav", Files::read(request.wav));

    HttpRequest http;
    http.method = "POST";
    http.url = fmt::format("http://127.0.0.1:{}/inference", m_port);
    http.headers = {{"Content-Type", body.contentType()}};
    http.body = body.finish();
    http.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(limitFromSeconds(request.timeoutSeconds));

    HttpResponse answer;
    // Held across the wait to tell whether the same child is still current. If stop() ran
    // meanwhile the count is already 0, and taking one off would make it -1.
    const std::shared_ptr<WatchedChild> working = m_process;
    // While this is above zero, keepsFor() accepts the server whatever its thread count, and
    // stopAndWait() gives the child no grace.
    ++m_requestsUnderWay;
    // The exception is kept and handled below, so the count goes down on success and failure alike
    // before stop() can be called.
    std::exception_ptr failure;
    try {
        answer = co_await HttpClient::send(m_pool, std::move(http), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_process == working) // a child stopped or replaced meanwhile starts its count afresh
        --m_requestsUnderWay;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled&) {
            stop();
            throw;
        } catch (const HttpError&) {
            // A cancelled request may surface as a plain HTTP error; the token decides, so the
            // caller still sees Cancelled.
            if (token.isCancelled()) {
                stop();
                throw Cancelled();
            }
            throw;
        }
    }
    if (answer.status != 200) {
        if (token.isCancelled()) {
            stop();
            throw Cancelled();
        }
        throw TranscriptionError::whisperFailed(
            fmt::format("server HTTP {}: {}", answer.status, redactedExcerpt(answer.body, 200)));
    }
    // The timer was disarmed when the request began, so the idle time counts from this answer.
    scheduleIdleStop(request.keepMinutes);
    Detailed result;
    if (!request.detectLanguage) {
        result.text = SpeechText::lossyUtf8(answer.body);
        co_return result;
    }
    // With exceptions off, a malformed answer gives a discarded value that is no object, and the
    // result keeps its empty text and language.
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    if (json.is_object()) {
        if (const auto text = json.find("text"); text != json.end() && text->is_string())
            result.text = text->get<std::string>();
        if (const auto language = json.find("language"); language != json.end() && language->is_string())
            result.language = language->get<std::string>();
    }
    co_return result;
}

// Loads the model ahead of a request. Failures are logged and not thrown, since the request that
// follows calls ensureRunning() itself and reports its own error.
Task<void> WhisperServer::prepare(std::string server, std::string model, int threads, double keepMinutes)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (keepsFor(model, threads))
        co_return;
    Log::info("whisper-server (" + m_role + "): loading the model while you speak");
    try {
        // The empty token means this caller never gives up by itself; the start ends early when
        // stop() cancels it.
        co_await ensureRunning(std::move(server), std::move(model), threads, {});
        // A request served during the wait may have set an idle period of its own, which is left
        // as it is.
        if (!m_idleHeld)
            scheduleIdleStop(keepMinutes);
    } catch (const Cancelled&) {
        // stopped on purpose (another model was needed, or the settings changed)
    } catch (const Error& error) {
        Log::error("whisper-server (" + m_role + ") couldn't be started ahead: " + error.description());
    } catch (const std::exception& error) {
        Log::error("whisper-server (" + m_role + ") couldn't be started ahead: " + error.what());
    }
}

// Leaves a ready server for this model and thread count running, or replaces whatever is there.
// From the checks to the point where m_startup is set nothing suspends, so a second caller on the
// main thread finds a complete start to join and doesn't launch another child.
Task<void> WhisperServer::ensureRunning(std::string server, std::string model, int threads, CancellationToken token)
{
    // The model alone decides here: a start under way is joined even when it has another thread
    // count, since restarting would begin the loading again.
    if (m_startup && model == m_model) {
        co_await awaitStartup(m_startup, std::move(token));
        co_return;
    }
    if (keepsFor(model, threads))
        co_return;
    if (m_process && !m_process->hasEnded() && m_ready && model == m_model)
        Log::info(fmt::format(
            "whisper-server ({}) restarts with {} threads for the idle cores (it had {})", m_role, threads, m_threads));

    // Tested before stop(), so a caller that has already given up doesn't take down a running
    // server.
    token.throwIfCancelled();
    // The old child and its pid file go first, before a leftover is looked for and the new record
    // is written.
    stop();
    killStale(m_pidFile);
    const auto port = freePort();
    if (!port)
        throw TranscriptionError::whisperFailed("no free local port");
    auto child = WatchedChild::start(
        server, {"-m", model, "-t", std::to_string(threads), "--host", "127.0.0.1", "--port", std::to_string(*port)});

    m_process = child;
    m_port = *port;
    m_model = model;
    m_threads = threads;
    m_ready = false;
    m_runningPID = child->pid();
    writePidFile();

    auto startup = std::make_shared<Startup>(m_scheduler);
    m_startup = startup;
    // The health wait runs apart from the callers, with the start's own token: one caller's
    // cancellation ends just that caller's wait. It is given the child and port by value, so it
    // doesn't read members that may since describe another child.
    runStartup(m_scheduler, m_pool, *port, child, m_role, startup->cancel.token(), startup->outcome).detach();
    co_await awaitStartup(std::move(startup), std::move(token));
}

// Waits for a shared start under the caller's own token. With two callers, the first to cancel
// lowers the count from 2 to 1 and the start goes on; when the second cancels too, it reaches 0
// and the server is stopped.
Task<void> WhisperServer::awaitStartup(std::shared_ptr<Startup> startup, CancellationToken token)
{
    ++startup->waiters;
    std::exception_ptr failure;
    try {
        const std::monostate started = co_await startup->outcome.wait(token);
        (void)started;
    } catch (...) {
        failure = std::current_exception();
    }
    --startup->waiters;
    // stop() or a newer start changes m_startup during the wait; this caller must then leave the
    // members alone, as they belong to another child.
    const bool current = m_startup == startup; // not replaced or stopped meanwhile
    const bool started = startup->outcome.isDone() && !startup->outcome.failed();
    if (started) {
        // The first waiter to resume marks the server ready and clears m_startup; the others find
        // it no longer current and simply return.
        if (current) {
            m_ready = true;
            m_startup.reset();
        }
        co_return; // a caller cancelled just now finds out itself
    }
    // The start failed (it is stopped), or this caller left it; nobody left waiting stops it.
    if (current && (startup->outcome.failed() || startup->waiters == 0))
        stop();
    // The caller's own cancellation comes before the reason the start failed.
    if (token.isCancelled())
        throw Cancelled();
    std::rethrow_exception(failure);
}

// Decides whether a thread count is close enough to spare a restart, which loads the model again.
// More threads than wanted never fit; fewer do until the wish reaches double. With 4 running, 7
// fits and 8 doesn't; with 1 running, 2 still fits through the difference test and 3 doesn't.
bool WhisperServer::threadsFit(int running, int wanted)
{
    if (running == wanted)
        return true;
    if (running > wanted) // a thread without a core of its own stalls all of them
        return false;
    return wanted < 2 * running || wanted - running < 2;
}

bool WhisperServer::keepsFor(const std::string& model, int threads) const
{
    if (m_model.empty() || model != m_model)
        return false;
    if (m_startup)
        return true;
    if (!m_process || m_process->hasEnded() || !m_ready)
        return false;
    // A misfit in threads isn't worth a restart while requests are being answered, since that
    // would end them.
    return m_requestsUnderWay > 0 || threadsFit(m_threads, threads);
}

void WhisperServer::scheduleIdleStop(double minutes)
{
    if (m_idleTimer != 0)
        m_scheduler.cancelTimer(m_idleTimer);
    m_idleHeld = true;
    // At least 0.1 minutes, so a setting of 0 still keeps the server for 6 seconds; 5 gives 300.
    m_idleTimer = m_scheduler.schedule(limitFromSeconds(std::max(minutes, 0.1) * 60.0), [this, minutes] {
        // Cleared first because this timer has fired: stop() would otherwise cancel a handle that
        // is no longer pending.
        m_idleTimer = 0;
        m_idleHeld = false;
        if (m_process) {
            Log::info("whisper-server (" + m_role + ") stopped after " + minutesText(minutes)
                + " min idle (memory released)");
            stop();
        }
    });
}

// Returns without waiting for the child to end, and may be called when nothing runs. Callers still
// waiting on a request or a start notice the change by the pointers cleared here.
void WhisperServer::stop()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_idleTimer != 0)
        m_scheduler.cancelTimer(m_idleTimer);
    m_idleTimer = 0;
    m_idleHeld = false;
    // Cancelling settles the start's outcome as failed, which wakes its waiters; as m_startup is
    // cleared right after, they don't call stop() again.
    if (m_startup)
        m_startup->cancel.cancel();
    m_startup.reset();
    m_ready = false;
    if (m_process) {
        if (!m_process->hasEnded()) {
            // Reaped in the background; quitting skips the rest of the grace.
            std::erase_if(m_ending, [](const auto& ending) { return ending->hasEnded(); });
            // Kept so that stopAndWait() can still wait for children that earlier stops left
            // ending.
            m_ending.push_back(m_process);
            m_process->holdUntilEnd(m_pool.keepBusy());
            m_process->stop(std::chrono::seconds(2), m_pool.stopping());
        }
        removePidFileIfOurs();
    }
    m_process.reset();
    // Requests still under way belong to the old child and won't lower this count when they
    // return.
    m_requestsUnderWay = 0;
    m_model.clear();
    m_threads = 0;
    m_runningPID = 0;
}

// Not a coroutine itself: the child is told to stop during the call, and the returned task covers
// the waiting. The pid file stays until the child is gone, so if this program dies first a later
// run can still find the child.
Task<void> WhisperServer::stopAndWait()
{
    std::shared_ptr<WatchedChild> child = m_process && !m_process->hasEnded() ? m_process : nullptr;
    // Read before stop() sets the count to zero. A busy server would finish its inference before
    // heeding SIGTERM, so it gets no grace.
    const bool busy = m_requestsUnderWay > 0;
    m_process.reset(); // stop() clears the rest and leaves the child and its pid file to us
    stop();
    if (child) {
        child->holdUntilEnd(m_pool.keepBusy());
        child->stop(busy ? std::chrono::seconds(0) : std::chrono::seconds(2));
    }
    return removePidFileWhenGone(std::move(child), std::exchange(m_ending, {}));
}

Task<void> WhisperServer::stopBothAndWait(WhisperServer& english, WhisperServer& multilingual)
{
    // Both servers are told to stop before either is awaited, so their grace periods overlap and
    // don't add up.
    Task<void> first = english.stopAndWait();
    Task<void> second = multilingual.stopAndWait();
    co_await std::move(first);
    co_await std::move(second);
}

Task<void> WhisperServer::removePidFileWhenGone(std::shared_ptr<WatchedChild> child,
    std::vector<std::shared_ptr<WatchedChild>> ending)
{
    if (child) {
        const ChildEnd end = co_await child->ended(m_scheduler);
        (void)end;
    }
    // Stopped for a request nobody wants any more (whisper-server ends on SIGTERM only once its
    // inference is done): their grace is cut short.
    for (const auto& earlier : ending)
        earlier->stop(std::chrono::seconds(0));
    // All are told to stop before the first wait, and each wait is bounded, so a child that won't
    // end can't hold up quitting for good.
    for (const auto& earlier : ending) {
        const bool ended = co_await earlier->endsWithin(m_scheduler, std::chrono::seconds(5));
        (void)ended;
    }
    removePidFileIfOurs();
}

void WhisperServer::writePidFile()
{
    // The record of a server that another running copy of the program owns stays: that copy
    // still needs it to find its child after a crash. Ours then goes unrecorded.
    if (const auto text = Files::readIfPresent(m_pidFile)) {
        const auto content = parsePidFile(*text);
        // A record with no owner, a dead owner or this process as owner may be overwritten.
        if (content && content->owner != 0 && content->owner != ::getpid() && processIsAlive(content->owner))
            return;
    }
    try {
        Files::createDirectories(m_pidFile.parent_path(), Files::Access::Private);
        Files::writeAtomically(
            m_pidFile, fmt::format("{} {}", m_runningPID.load(), ::getpid()), Files::Access::Private);
    } catch (const Error&) {
        // Only used to find a leftover child after a crash.
    }
}

// Ownership goes by the owner's pid, not the server's, so the record of another running copy, or
// one without an owner, stays.
void WhisperServer::removePidFileIfOurs() const
{
    const auto text = Files::readIfPresent(m_pidFile);
    if (!text)
        return;
    const auto content = parsePidFile(*text);
    if (content && content->owner == ::getpid()) {
        std::error_code error;
        std::filesystem::remove(m_pidFile, error);
    }
}

void WhisperServer::killStale()
{
    killStale(Paths::configDir() / englishPidFileName);
    killStale(Paths::configDir() / multilingualPidFileName);
}

// Ends a server whose owner is gone. The system may have given the recorded pid to an unrelated
// process since, so SIGTERM is sent only if the process runs under this user and its executable is
// named whisper-server.
void WhisperServer::killStale(const std::filesystem::path& pidFile)
{
    const auto text = Files::readIfPresent(pidFile);
    if (!text)
        return;
    const auto content = parsePidFile(*text);
    if (!content || content->pid <= 0)
        return;
    if (content->owner != 0 && processIsAlive(content->owner))
        return; // a running copy of the program owns that server
    const std::string proc = "/proc/" + std::to_string(content->pid);
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink(proc + "/exe", error).string();
    struct stat info {};
    const bool ours = ::stat(proc.c_str(), &info) == 0 && info.st_uid == ::getuid();
    if (!error && ours && exe.ends_with("/whisper-server")) {
        ::kill(content->pid, SIGTERM);
        Log::info(fmt::format("Stopped leftover whisper-server (pid {})", content->pid));
    }
    // The record goes even when nothing was stopped, so a later run doesn't test the same outdated
    // pid again.
    std::filesystem::remove(pidFile, error);
}

// Looks in the folder of whisper-cli: "/opt/w/whisper-cli" leads to "/opt/w/whisper-server". None
// unless it is a regular file this user may execute.
std::optional<std::string> WhisperServer::binary(const std::string& nextToCli)
{
    const auto candidate = std::filesystem::path(nextToCli).parent_path() / "whisper-server";
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    return std::nullopt;
}

std::optional<int> WhisperServer::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, which getsockname() then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::optional<int> port;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True when every listener a local client could reach on the port belongs to the process. With
// listeners {11} and the child's sockets {10, 11} it holds; with {11, 12} it doesn't, as a
// connection might reach the stranger's socket 12. No listener at all counts as not owned.
bool WhisperServer::ownsListener(int pid, int port)
{
    if (pid <= 0)
        return false;
    const auto listeners = listenerInodes(port);
    if (listeners.empty())
        return false;
    const auto own = socketInodesOf(pid);
    for (const unsigned long inode : listeners)
        if (!own.contains(inode))
            return false;
    return true;
}

} // namespace tamblor
