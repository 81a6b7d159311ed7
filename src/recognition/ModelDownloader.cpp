/*
 * Fetches speech-model files over HTTP and installs them once they pass verification. A download
 * is checked for duplicates and disk space, transferred to a temporary file, renamed to a part
 * file, verified on the pool and renamed to its final name. The public methods and the detached
 * coroutines share one Core, whose maps hold the visible progress, the live transfers and the
 * partial files left for a resume. The maps have no lock, so progress reports from the transfer
 * are posted through the scheduler instead of touching them directly.
 */
#include "recognition/ModelDownloader.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/TransferThreads.h"
#include "support/Cancellation.h"
#include "support/Files.h"
#include "support/HttpClient.h"
#include "support/Task.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <sys/statvfs.h>

namespace tamblor {
namespace {

// Free bytes demanded beyond the model's own size: a model of 1,500,000,000 bytes needs more than
// 1,700,000,000 free, and exactly that many is refused.
constexpr std::int64_t spaceMargin = 200'000'000;
constexpr auto reportInterval = std::chrono::milliseconds(250);

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

// Rethrows the stored exception to choose a text by its type; the pointer must not be null. Lost
// and missing connections share one message, and other HTTP errors keep their own description.
std::string failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        switch (e.kind()) {
        case HttpError::Kind::notConnected:
        case HttpError::Kind::connectionLost:
            return "No internet connection";
        case HttpError::Kind::timedOut:
            return "The connection timed out";
        default:
            return e.description();
        }
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

// Kept behind a shared_ptr so that a running transfer can hold it alive after the ModelDownloader
// is gone.
struct ModelDownloader::Core : std::enable_shared_from_this<Core> {
    struct Running {
        std::uint64_t id = 0;
        std::shared_ptr<CancellationSource> cancel;
        std::filesystem::path file; // where this transfer writes
    };
    // A partial file left by a failed transfer, with its size as the offset to continue from. It
    // lives in memory, until the next start of that model takes it over.
    struct ResumeData {
        std::filesystem::path file;
        std::int64_t bytes = 0;
    };

    // The scheduler and the pool are held by reference, so both must outlive this object and any
    // transfer still holding it.
    Scheduler& scheduler;
    Executor& pool;
    std::filesystem::path modelsDir;
    ModelHost host;
    FreeSpace freeSpace;
    std::map<std::string, Progress> progress;
    std::map<std::string, Running> running;
    std::map<std::string, ResumeData> resumeData;
    std::function<void()> onChange;
    std::function<void(const SpeechModel&)> onInstalled;
    std::optional<Scheduler::TimePoint> lastReport; // none: never reported
    std::uint64_t nextId = 1;

    Core(Scheduler& s, Executor& p, std::filesystem::path dir, ModelHost h, FreeSpace space)
        : scheduler(s)
        , pool(p)
        , modelsDir(std::move(dir))
        , host(std::move(h))
        , freeSpace(std::move(space))
    {
    }

    void changed()
    {
        if (onChange)
            onChange();
    }

    // Leaves a failed entry in the progress map, which download() accepts as a reason to start
    // again.
    void fail(const SpeechModel& model, const std::string& text)
    {
        Log::error("Speech model " + model.fileName() + ": " + text);
        progress[model.name] = Progress{Progress::State::failed, 0, 0, text};
        changed();
    }

    // Tells a live transfer from a stale one of the same model. If transfer 3 is cancelled and the
    // model is started again as 4, late reports and the ending of 3 no longer match.
    bool isCurrent(const std::string& name, std::uint64_t id) const
    {
        const auto it = running.find(name);
        return it != running.end() && it->second.id == id;
    }

    void onProgress(const SpeechModel& model, std::uint64_t id, std::int64_t received, std::int64_t expected)
    {
        if (!isCurrent(model.name, id))
            return;
        // Without a usable length from the server, the model's known size serves as the total.
        const std::int64_t total = expected < 1 ? model.bytes : expected;
        // The map is updated on each accepted report, while the callback is limited by an interval
        // that all models share.
        progress[model.name] = Progress{Progress::State::downloading, received, total, {}};
        // The last bytes are always reported: the check that follows may take a while.
        if (received >= total || !lastReport || scheduler.now() - *lastReport > reportInterval) {
            lastReport = scheduler.now();
            changed();
        }
    }

    // Registers the transfer under a new id before launching it, because the coroutine looks
    // itself up in the running map to learn whether it was cancelled.
    void start(const SpeechModel& model)
    {
        const auto kept = resumeData.find(model.name);
        Running task;
        task.id = nextId++;
        task.cancel = std::make_shared<CancellationSource>();
        HttpDownload request;
        request.url = model.url(host);
        if (kept != resumeData.end()) {
            task.file = kept->second.file;
            request.resumeFrom = kept->second.bytes;
            // The partial file now belongs to this transfer; if it fails again, a new entry is
            // made with the new size.
            resumeData.erase(kept);
        } else {
            // The id in the name keeps a restarted download off the file that a cancelled one may
            // still be writing and will delete.
            task.file = modelsDir / fmt::format("{}.{}.download", model.fileName(), task.id);
        }
        request.destination = task.file;
        running[model.name] = task;
        progress[model.name] = Progress{Progress::State::downloading, 0, model.bytes, {}};
        Log::info("Downloading " + model.fileName() + " (" + SpeechModel::format(model.bytes) + ") from Hugging Face");
        transfer(shared_from_this(), model, task, std::move(request)).detach();
        changed();
    }

    static Task<void> transfer(std::shared_ptr<Core> core, SpeechModel model, Running task, HttpDownload request)
    {
        std::weak_ptr<Core> weak = core;
        Scheduler* scheduler = &core->scheduler;
        const std::uint64_t id = task.id;
        // The transfer reports every few kilobytes; hand the main thread at most about 20 a second.
        auto lastPost = std::make_shared<std::chrono::steady_clock::time_point>();
        request.progress = [weak, scheduler, model, id, lastPost](std::int64_t received, std::int64_t total) {
            const auto now = std::chrono::steady_clock::now();
            if (now - *lastPost < std::chrono::milliseconds(50) && received != total)
                return;
            *lastPost = now;
            // The weak pointer lets a queued report lapse if Core is gone by the time it runs.
            scheduler->post([weak, model, id, received, total] {
                if (auto alive = weak.lock())
                    alive->onProgress(model, id, received, total);
            });
        };
        // Quitting aborts the transfer too: the bytes so far stay for a later resume.
        const CancellationToken token
            = task.cancel->token().combined(core->pool.stopping()).combined(TransferThreads::threads().stopping());
        auto job = [request, token] { return HttpClient::download(request, token); };
        std::optional<HttpDownloadResult> result;
        std::exception_ptr failure;
        try {
            // On a transfer thread: a download of minutes holds no worker.
            result = co_await TransferThreads::run(core->pool, std::move(job));
        } catch (...) {
            // Stored instead of handled here, so that the check for cancellation comes first and a
            // cancelled transfer does not show up as failed.
            failure = std::current_exception();
        }
        if (!core->isCurrent(model.name, id)) { // cancelled: nothing is kept
            removeQuietly(task.file);
            co_return;
        }
        // Removed before verification begins, so a progress report still in the queue fails
        // isCurrent and cannot turn the verifying state back to downloading.
        core->running.erase(model.name);
        if (failure) {
            std::error_code error;
            const auto bytes
                = std::filesystem::exists(task.file, error) ? std::filesystem::file_size(task.file, error) : 0;
            // The error is tested first because file_size returns the largest possible value when
            // it fails. Empty or missing files are not worth resuming.
            if (!error && bytes > 0)
                core->resumeData[model.name] = ResumeData{task.file, static_cast<std::int64_t>(bytes)};
            else
                removeQuietly(task.file);
            core->fail(model, failureText(failure));
            co_return;
        }
        // A 200 carries the whole file, even if a resume was requested; a 206 carries just a part
        // and counts only when it was joined to the kept bytes.
        const bool complete = result->status == 200 || (result->status == 206 && result->resumed);
        if (!complete) {
            removeQuietly(task.file);
            core->fail(model, fmt::format("Download failed (HTTP {})", result->status));
            co_return;
        }
        co_await core->verifyAndInstall(core, model, task.file);
    }

    // Moves the finished file through the part name to its final name, so a file that fails
    // verification never appears as an installed model.
    static Task<void> verifyAndInstall(std::shared_ptr<Core> core, SpeechModel model, std::filesystem::path file)
    {
        const auto part = core->modelsDir / model.partFileName();
        removeQuietly(part);
        std::error_code error;
        std::filesystem::rename(file, part, error);
        if (error) {
            removeQuietly(file);
            core->fail(model, "Couldn't save the download: " + error.message());
            co_return;
        }
        core->progress[model.name] = Progress{Progress::State::verifying, 0, 0, {}};
        core->changed();
        // Captures copies, as the check runs on the pool while this coroutine is suspended.
        auto check = [model, part] { return model.verify(part); };
        const bool verified = co_await core->pool.run(std::move(check));
        if (!verified) {
            removeQuietly(part);
            core->fail(model, "The download was damaged. Try again.");
            co_return;
        }
        const auto target = core->modelsDir / model.fileName();
        removeQuietly(target);
        std::filesystem::rename(part, target, error);
        if (error) {
            core->fail(model, "Couldn't save the model: " + error.message());
            co_return;
        }
        // Erased before the callbacks run, so they already see the model as idle.
        core->progress.erase(model.name);
        Log::info("Speech model " + model.fileName() + " downloaded and verified");
        if (core->onInstalled)
            core->onInstalled(model);
        core->changed();
    }
};

// An empty freeSpace function is replaced by availableSpace, so the later call never meets an
// empty one.
ModelDownloader::ModelDownloader(Scheduler& scheduler,
    Executor& pool,
    std::filesystem::path modelsDir,
    ModelHost host,
    FreeSpace freeSpace)
    : m_core(std::make_shared<Core>(scheduler,
        pool,
        std::move(modelsDir),
        std::move(host),
        freeSpace ? std::move(freeSpace) : FreeSpace(&ModelDownloader::availableSpace)))
{
}

// Clearing the running map makes each unfinished transfer see itself as cancelled and delete its
// file. Dropping the callbacks keeps a verification that is still under way from calling into an
// owner that may be gone.
ModelDownloader::~ModelDownloader()
{
    for (auto& [name, task] : m_core->running)
        task.cancel->cancel();
    m_core->running.clear();
    m_core->onChange = nullptr;
    m_core->onInstalled = nullptr;
}

void ModelDownloader::download(const SpeechModel& model)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Core& core = *m_core;
    // A model already downloading or being verified is left alone; a failed one passes and is
    // retried.
    if (const auto it = core.progress.find(model.name);
        it != core.progress.end() && it->second.state != Progress::State::failed)
        return;
    std::error_code error;
    if (std::filesystem::exists(core.modelsDir / model.fileName(), error))
        return;
    // The folder has to exist before the space query, since statvfs fails on a missing path and
    // the check would then be skipped.
    if (core.modelsDir == Paths::modelsDir())
        Paths::ensureDirs();
    else
        Files::createDirectories(core.modelsDir);
    const std::optional<std::int64_t> space = core.freeSpace(core.modelsDir);
    if (space && model.bytes + spaceMargin >= *space) {
        core.fail(model, "Not enough free space (needs " + SpeechModel::format(model.bytes) + ")");
        return;
    }
    core.start(model);
}

// Acts only in the downloading state; a verification runs to its end. The temporary file is
// deleted later by the transfer itself, once it finds that it is no longer current.
void ModelDownloader::cancel(const SpeechModel& model)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Core& core = *m_core;
    const auto it = core.progress.find(model.name);
    if (it == core.progress.end() || it->second.state != Progress::State::downloading)
        return;
    if (const auto task = core.running.find(model.name); task != core.running.end()) {
        task->second.cancel->cancel();
        core.running.erase(task);
    }
    if (const auto kept = core.resumeData.find(model.name); kept != core.resumeData.end()) {
        removeQuietly(kept->second.file);
        core.resumeData.erase(kept);
    }
    core.progress.erase(it);
    Log::info("Download of " + model.fileName() + " cancelled");
    core.changed();
}

const std::map<std::string, ModelDownloader::Progress>& ModelDownloader::progress() const
{
    return m_core->progress;
}

// Failed entries stay in the map until a retry, so a non-empty map alone does not mean work is
// going on.
bool ModelDownloader::isBusy() const
{
    for (const auto& [name, entry] : m_core->progress)
        if (entry.state != Progress::State::failed)
            return true;
    return false;
}

void ModelDownloader::setOnChange(std::function<void()> callback)
{
    m_core->onChange = std::move(callback);
}

void ModelDownloader::setOnInstalled(std::function<void(const SpeechModel&)> callback)
{
    m_core->onInstalled = std::move(callback);
}

std::optional<std::int64_t> ModelDownloader::availableSpace(const std::filesystem::path& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000,000
    // blocks of 4096 bytes give 4,096,000,000. Widening both first avoids overflow where those
    // types are 32 bits.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

} // namespace tamblor
