/*
 * Drives an update from the click to the hand-over to the new copy, and keeps the phase that the
 * user interface shows. updateNow starts attempt as a detached task; attempt awaits run and turns
 * what it throws into the failed phase. run fetches the version document, downloads and hashes the
 * archive, has the worker pool install it and ends in restart. The phase is also the lock: while
 * it says downloading or installing, another updateNow does nothing.
 */
#include "update/AppUpdater.h"

#include "platform/UserDefaults.h"
#include "settings/Log.h"
#include "support/TransferThreads.h"
#include "support/Executor.h"
#include "support/HttpClient.h"
#include "update/UpdateArchive.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"
#include "update/VersionDocument.h"
#include "support/MainThread.h"

#include <utility>

namespace tamblor {
namespace {

// Accepts lower case only, so parsePackage lowers the text first. run later compares digests as
// plain strings, where a difference in case would count as damage.
bool isDigest(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string lowercasedAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Removes the work folder when the attempt ends, unless it was handed on.
class WorkFolder final {
public:
    explicit WorkFolder(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    ~WorkFolder()
    {
        // The path is empty after handOver, and then the folder belongs to someone else.
        if (!m_path.empty())
            UpdateFiles::removeTree(m_path);
    }
    // Two owners of one path would let the first to end delete the folder under the other.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Exchanged with an empty path because a merely moved-from path isn't guaranteed to be empty,
    // and the destructor relies on that.
    std::filesystem::path handOver() { return std::exchange(m_path, {}); }

private:
    std::filesystem::path m_path;
};

struct Downloaded {
    HttpDownloadResult result;
    std::string sha256;
};

} // namespace

std::shared_ptr<AppUpdater> AppUpdater::make(Setup setup)
{
    // The constructor is private, so std::make_shared can't be used. A shared_ptr must own the
    // object before updateNow calls shared_from_this.
    return std::shared_ptr<AppUpdater>(new AppUpdater(std::move(setup)));
}

AppUpdater::AppUpdater(Setup setup)
    : m_setup(std::move(setup))
{
}

std::optional<std::string> AppUpdater::statusText() const
{
    switch (m_phase.which()) {
    case Phase::Case::failed:
        return "Couldn't update: " + m_phase.message();
    case Phase::Case::idle:
        return std::nullopt;
    case Phase::Case::downloading:
        return "Downloading the update…";
    case Phase::Case::installing:
        return "Installing… Tamblor restarts in a moment.";
    }
    return std::nullopt;
}

bool AppUpdater::isBusy() const
{
    return m_phase.which() == Phase::Case::downloading || m_phase.which() == Phase::Case::installing;
}

// All or nothing: an unreadable document, an unacceptable file address or a malformed digest each
// give nullopt, which run reports as an unexpected answer.
std::optional<AppUpdater::Package> AppUpdater::parsePackage(std::string_view data, const UpdateService& service)
{
    auto read = VersionDocument::read(data);
    if (!read)
        return std::nullopt;
    auto file = VersionDocument::serviceAddress(read->document, "file", service);
    if (!file)
        return std::nullopt;
    const auto digest = read->document.find("sha256");
    // The type is checked before get, which would throw for a number or null.
    if (digest == read->document.end() || !digest->is_string())
        return std::nullopt;
    std::string sha256 = lowercasedAscii(digest->get<std::string>());
    if (!isDigest(sha256))
        return std::nullopt;
    return Package{std::move(read->version), std::move(*file), std::move(sha256)};
}

void AppUpdater::updateNow()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (isBusy())
        return;
    const auto& folder = m_setup.running.installFolder;
    if (!canReplace(folder)) {
        Log::info("Update: can't replace " + folder.string() + " in place; opening the download page");
        if (openURL)
            openURL(m_setup.service.downloadPage());
        return;
    }
    // Set before the task starts, and in the same main-thread turn as the isBusy check, so no
    // second update can slip in between, not even from onChange.
    setPhase(Phase::downloading());
    // Nobody awaits the task; the shared_ptr it takes keeps the updater alive until it ends.
    attempt(shared_from_this()).detach();
}

// The last stop for errors of an update. A failure leaves the failed phase, which isn't busy, so
// the user can try again. Cancelled leaves the phase as it was. ArchiveError is caught ahead of
// std::exception because its detail goes to the log only, while what() also reaches the user.
Task<void> AppUpdater::attempt(std::shared_ptr<AppUpdater> self)
{
    std::string failure;
    try {
        co_await run(self);
        co_return;
    } catch (const Cancelled&) {
        co_return; // quitting
    } catch (const ArchiveError& error) {
        Log::error("Update: the archive library reported: " + error.detail());
        failure = error.what();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    Log::error("Update failed: " + failure);
    self->setPhase(Phase::failed(failure));
}

Task<void> AppUpdater::run(std::shared_ptr<AppUpdater> self)
{
    // The reference stays valid across every co_await because the coroutine holds self by value.
    const Setup& setup = self->m_setup;
    const std::string userAgent = "Tamblor/" + setup.running.version;
    const CancellationToken stop = setup.stop.combined(setup.pool.stopping());

    // No Accept header: an empty value removes the one the client would add.
    HttpRequest request
        = VersionDocument::request(setup.service, {{"User-Agent", userAgent}, {"Accept", ""}}, requestTimeout);
    const HttpResponse response = co_await HttpClient::send(setup.pool, std::move(request), setup.stop);
    const auto package = response.status == 200 ? parsePackage(response.body, setup.service) : std::optional<Package>();
    if (!package)
        throw UpdateError("unexpected answer from " + setup.service.domain + ".");
    // Being up to date ends as a failure too: the status then reads "Couldn't update: you already
    // have the latest version."
    if (!UpdateChecker::isNewer(package->version, setup.running.version))
        throw UpdateError("you already have the latest version.");
    Log::info("Update: downloading Tamblor " + package->version);

    // From here a throw or a cancellation removes the folder with whatever was downloaded, until
    // handOver below.
    WorkFolder work(UpdateFiles::makeWorkFolder(setup.tempFolder, std::string(workPrefix)));
    const std::filesystem::path archive = work.path() / archiveName;
    HttpDownload download;
    download.url = package->file;
    download.destination = archive;
    download.headers = {{"User-Agent", userAgent}, {"Accept", ""}};
    download.connectTimeout = requestTimeout;
    download.stallTimeout = downloadStall;
    download.timeout = downloadLimit;
    download.routing = setup.service.routing;
    // Shared by the received callback, which feeds it, and the job, which reads the digest once
    // the download has returned.
    auto hasher = std::make_shared<Sha256>();
    download.received = [hasher](std::string_view bytes) { hasher->add(bytes); };
    // On a transfer thread: a download of minutes holds no worker.
    auto fetch
        = [download = std::move(download), hasher, bounded = stop.combined(TransferThreads::threads().stopping())] {
              Downloaded done{HttpClient::download(download, bounded), {}};
              done.sha256 = hasher->hex();
              return done;
          };
    const Downloaded downloaded = co_await TransferThreads::run(setup.pool, std::move(fetch), setup.stop);
    // Checked before the digest, so that an error page isn't reported as a damaged download.
    if (downloaded.result.status != 200)
        throw UpdateError("the download failed.");
    if (downloaded.sha256 != package->sha256)
        throw UpdateError("the download was damaged (checksum didn't match).");

    self->setPhase(Phase::installing());
    // The install owns the work folder from here: should the program quit meanwhile, the install
    // still finishes (or undoes itself) and removes the folder.
    auto installJob
        = [folder = work.handOver(), archive, version = package->version, installFolder = setup.running.installFolder,
              key = setup.service.publicKey, hooks = setup.hooks] {
              // Lives until install has returned or thrown, so the archive stays in place while it
              // is read and the folder goes either way.
              const WorkFolder owned(folder);
              return install(archive, version, installFolder, key, hooks);
          };
    const BundleSwap::Paths swapped = co_await setup.pool.run(std::move(installJob));

    Log::info("Update: Tamblor " + package->version + " installed at " + setup.running.installFolder.string()
        + "; restarting");
    // Stored before the restart so that the new copy can find it when it starts. restart removes
    // it again once it has put this copy back after a failed start.
    setup.defaults.setValue(justInstalledKey, package->version);
    co_await restart(self, swapped, package->version);
}

void AppUpdater::setPhase(Phase phase)
{
    // Stored first, since onChange reads the new phase through phase().
    m_phase = std::move(phase);
    if (onChange)
        onChange();
}

std::optional<std::string> AppUpdater::takeJustInstalled(UserDefaults& defaults, const std::string& current)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto stored = defaults.string(justInstalledKey);
    // Tests for a value of whatever type, so an entry that doesn't read as a string is cleared as
    // well.
    if (defaults.value(justInstalledKey))
        defaults.removeValue(justInstalledKey);
    // A note for another version is dropped: with "1.5" stored and 1.4 running, the result is
    // nullopt.
    return stored == current ? stored : std::nullopt;
}

} // namespace tamblor
