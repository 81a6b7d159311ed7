#pragma once

#include "support/Cancellation.h"
#include "support/Executor.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <variant>

namespace tamblor {

class WatchedChild;

// Keeps a speech model loaded between dictations: runs whisper-server as a child on
// 127.0.0.1, starts it ahead while the user speaks, and stops it after an idle time, after a
// failure, when the settings no longer call for it and at quit. One instance per model role
// (English, multilingual), created once by the app shell. Used on the main thread only; its
// operations interleave only where they wait, so a start under way is shared by every caller
// that needs the same model. whisper-server takes its thread count only at its start: a ready,
// idle server whose threads no longer fit the idle cores is started again (threadsFit), at the
// start of a recording (prepare) or at a request. runningPID() may be read from any thread.
class WhisperServer final {
public:
    struct Request {
        std::filesystem::path wav;
        std::string server; // path of whisper-server
        std::string model; // path of the model file
        int threads = 1;
        std::string language;
        std::string prompt;
        double keepMinutes = 10;
        double timeoutSeconds = 60;
        bool detectLanguage = false;
        std::optional<std::int64_t> durationMs;
        bool timestamps = false;
    };
    struct Detailed {
        std::string text;
        std::optional<std::string> language;
    };

    static constexpr const char* englishPidFileName = "whisper-server.pid";
    static constexpr const char* multilingualPidFileName = "whisper-server-multilingual.pid";

    WhisperServer(Scheduler& scheduler, Executor& pool, std::string role, std::filesystem::path pidFile);
    ~WhisperServer();
    WhisperServer(const WhisperServer&) = delete;
    WhisperServer& operator=(const WhisperServer&) = delete;

    // The two process-wide instances ("english" and "multilingual"), pid files in the settings folder.
    static std::unique_ptr<WhisperServer> makeEnglish(Scheduler& scheduler, Executor& pool);
    static std::unique_ptr<WhisperServer> makeMultilingual(Scheduler& scheduler, Executor& pool);

    // Sends one recording; starts the server first when needed. Throws TranscriptionError,
    // HttpError, FileError, ProcessLaunchError or Cancelled (a cancelled request stops the
    // server; one cancelled while the server starts leaves at once, and the start goes on only
    // while someone else waits for it).
    Task<Detailed> transcribeDetailed(Request request, CancellationToken token = {});
    // Starts the server ahead of use. Never throws (failures are logged).
    Task<void> prepare(std::string server, std::string model, int threads, double keepMinutes);
    // Ends the child (SIGTERM; reaped in the background) and forgets it.
    void stop();
    // At quit: ends the child like stop(), signalling it at once (SIGTERM to its process group,
    // SIGKILL to the group after 2 s, reaped in the background); the task resumes once it is gone
    // and only then removes the pid file, so a server that outlives the program can still be found
    // by killStale(). A child in the middle of a request gets SIGKILL at once: whisper-server
    // honours SIGTERM only once its inference is done, and the request's answer is no longer
    // wanted. Without a child the task just removes our pid file. Two servers stopped one after
    // the other end side by side. Children stop() ended earlier and still within their grace (a
    // cancelled request's server, say) are waited for too: nothing the server started outlives it.
    Task<void> stopAndWait();
    // Both servers at quit: signalled at once, so they end side by side; resumes once both are gone.
    static Task<void> stopBothAndWait(WhisperServer& english, WhisperServer& multilingual);

    // The child's process id, or 0.
    std::int32_t runningPID() const { return m_runningPID.load(); }
    const std::string& role() const { return m_role; }
    int port() const { return m_port; }
    bool isReady() const { return m_ready; }
    const std::filesystem::path& pidFile() const { return m_pidFile; }

    // Stops whisper-server processes that an earlier run left behind (both pid files).
    static void killStale();
    // One pid file: the process is ended only when the file's owner is gone, the process is a
    // whisper-server and belongs to us. Files that cannot be parsed, or whose owner still runs,
    // stay.
    static void killStale(const std::filesystem::path& pidFile);
    // whisper-server in the folder of the given whisper-cli, when executable.
    static std::optional<std::string> binary(const std::string& nextToCli);
    // A free TCP port on 127.0.0.1, or none.
    static std::optional<int> freePort();

    // Whether a ready server started with `running` threads still serves a run that would now
    // take `wanted` (the cores the load leaves idle). A restart loads the model again, so it
    // happens only when it pays: always when the server has more threads than the cores left
    // idle (whisper's threads spin while they wait for each other, and one without a core stalls
    // the rest, even a single one over), and when at least twice as many cores are idle as it has
    // threads, two more at least (so a load that hovers around the cores doesn't start it again
    // each time).
    static bool threadsFit(int running, int wanted);

    // Whether every listening socket on 127.0.0.1:port (and the wildcard addresses) belongs
    // to process `pid`, with at least one.
    static bool ownsListener(int pid, int port);

private:
    struct Startup;
    // Starts the child when needed and waits until it answers. A caller whose token fires leaves
    // at once (Cancelled); a start that nobody waits for any more is stopped.
    Task<void> ensureRunning(std::string server, std::string model, int threads, CancellationToken token);
    Task<void> awaitStartup(std::shared_ptr<Startup> startup, CancellationToken token);
    // Whether the child (ready, or starting) serves the model with that many threads wanted: a
    // start under way is shared whatever its threads (leaving it would cancel its other callers),
    // and a server at work on a request is never restarted (the request queues behind).
    bool keepsFor(const std::string& model, int threads) const;
    Task<void> removePidFileWhenGone(std::shared_ptr<WatchedChild> child,
        std::vector<std::shared_ptr<WatchedChild>> ending);
    void scheduleIdleStop(double minutes);
    void writePidFile();
    void removePidFileIfOurs() const;

    Scheduler& m_scheduler;
    Executor& m_pool;
    std::string m_role;
    std::filesystem::path m_pidFile;
    std::shared_ptr<WatchedChild> m_process;
    // Children stop() signalled that may still be ending in the background, for stopAndWait().
    std::vector<std::shared_ptr<WatchedChild>> m_ending;
    int m_port = 0;
    std::string m_model; // the child's model and threads; empty and 0 when there is no child
    int m_threads = 0;
    std::shared_ptr<Startup> m_startup; // the start under way, shared by everyone who needs it
    bool m_ready = false;
    Scheduler::TimerId m_idleTimer = 0;
    bool m_idleHeld = false;
    int m_requestsUnderWay = 0; // requests of ours the child is working on
    std::atomic<std::int32_t> m_runningPID{0};
};

} // namespace tamblor
