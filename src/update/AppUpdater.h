#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/Task.h"
#include "update/BundleSwap.h"
#include "update/RunningCopy.h"
#include "update/UpdateError.h"
#include "update/UpdateService.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class Executor;
class UserDefaults;

// Replaces the running install folder with the newest published version and restarts the
// program: fetches the version document, downloads the release archive (hashed as it streams in),
// checks its digest, checks MANIFEST's signature and every file in the archive, copies it beside
// the install folder, checks the copy again on disk (its start and parts of one build), swaps the
// two folders, remembers the new version and starts the new copy. This one steps aside for it and
// quits once the new copy has said that it has started (ReadinessPipe); when it doesn't (or the
// program quits first), the new copy is stopped and this one goes back in place (and keeps
// running, unless it was quitting). An install it can't replace (a system install, a
// build tree) opens the download page instead. Nothing from the download runs before both checks
// have passed.
//
// Main thread only; the install itself runs on the worker pool. Its jobs hold it. Made once by
// the app shell and kept until exit.
class AppUpdater final : public std::enable_shared_from_this<AppUpdater> {
public:
    class Phase final {
    public:
        enum class Case { failed, idle, downloading, installing };

        static Phase failed(std::string message) { return Phase(Case::failed, std::move(message)); }
        static Phase idle() { return Phase(Case::idle, {}); }
        // Fetching the version document, downloading and checking the digest.
        static Phase downloading() { return Phase(Case::downloading, {}); }
        // Everything from reading the archive to the restart.
        static Phase installing() { return Phase(Case::installing, {}); }

        Case which() const { return m_case; }
        const std::string& message() const { return m_message; }
        bool operator==(const Phase&) const = default;

    private:
        Phase(Case which, std::string message)
            : m_case(which)
            , m_message(std::move(message))
        {
        }
        Case m_case;
        std::string m_message;
    };

    // The updater's reading of the version document.
    struct Package {
        std::string version; // trimmed, one leading "v" removed
        std::string file; // the archive: https, on the web host or the bare domain
        std::string sha256; // 64 lower-case hexadecimal digits
        bool operator==(const Package&) const = default;
    };

    using UpdateError = tamblor::UpdateError;

    // For tests: what the install does between its steps.
    struct InstallHooks {
        // False: the two renames of file systems that can't exchange two folders.
        bool exchange = true;
        // After the copy beside the install folder is written, before it is checked again.
        std::function<void(const std::filesystem::path& staged)> afterStaging;
        // Between the two steps of the swap.
        std::function<void(const BundleSwap::Paths&)> betweenSwapSteps;
        // Renames of the swap that fail.
        BundleSwap::RenameFault failRename;
    };

    struct Setup {
        Scheduler& scheduler;
        // Runs the transfers and the install.
        Executor& pool;
        UserDefaults& defaults;
        UpdateService service;
        // The copy to replace (RunningCopy::thisProcess() in the program).
        RunningCopy running;
        // Where the work folder goes (the system's temporary folder in the program).
        std::filesystem::path tempFolder;
        // Fires at quit: a transfer under way is abandoned (an install under way finishes).
        CancellationToken stop;
        InstallHooks hooks;
    };

    static constexpr std::chrono::seconds requestTimeout{30};
    // The download fails after this long without data, or when it isn't done in downloadLimit.
    static constexpr std::chrono::seconds downloadStall{30};
    static constexpr std::chrono::seconds downloadLimit{600};
    // How long the new copy has to say that it has started.
    static constexpr std::chrono::seconds newCopyLimit{30};
    static constexpr std::string_view stagedPrefix = ".Tamblor-update-";
    static constexpr std::string_view oldPrefix = ".Tamblor-old-";
    static constexpr std::string_view workPrefix = "Tamblor-update-";
    static constexpr std::string_view archiveName = "Tamblor.tar.xz";
    static constexpr std::string_view justInstalledKey = "updateJustInstalled";
    // The new copy is installed but couldn't be started, nor this one put back.
    static constexpr std::string_view restartFailure
        = "it's installed, but Tamblor couldn't restart. Quit it and open it again.";
    // The new copy didn't start, and this one is back in place.
    static constexpr std::string_view keptFailure = "the new version didn't start, so this version stays.";

    static std::shared_ptr<AppUpdater> make(Setup setup);
    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;

    const Phase& phase() const { return m_phase; }
    // "Downloading the update…", "Installing… Tamblor restarts in a moment." or "Couldn't update: "
    // and the failure; nothing while idle.
    std::optional<std::string> statusText() const;
    // Downloading or installing.
    bool isBusy() const;
    const RunningCopy& runningCopy() const { return m_setup.running; }

    // Starts an update and returns at once; ignored while one runs. Opens the download page
    // when the install folder can't be replaced in place.
    void updateNow();

    static std::optional<Package> parsePackage(std::string_view data, const UpdateService& service);
    // Checks the archive, copies it beside the install folder, checks the copy and swaps the two;
    // returns where each copy went. Blocking; runs off the main thread. Throws UpdateError,
    // ArchiveError or FileError; nothing beside the install folder is left behind on failure.
    static BundleSwap::Paths install(const std::filesystem::path& archive,
        const std::string& version,
        const std::filesystem::path& installFolder,
        std::string_view publicKey,
        const InstallHooks& hooks);
    // Checks a copy on disk, every file hashed again, and that its start and both parts carry one
    // build's identity. Throws UpdateError or FileError.
    static void verify(const std::filesystem::path& folder, const std::string& version, std::string_view publicKey);
    // At start-up: removes the hidden copies that an earlier update left beside the install
    // folder. Only from an install folder (one with bundle.json); never follows a link.
    static void removeOldCopies(const std::filesystem::path& installFolder);
    // The version stored under "updateJustInstalled" when it equals `current`; the key is removed
    // either way.
    static std::optional<std::string> takeJustInstalled(UserDefaults& defaults, const std::string& current);
    // Whether the install folder can be replaced in place: a real folder (no link on its path)
    // outside /usr with bundle.json and bin/tamblor, named by its canonical path, writable by the
    // user, as is its parent.
    static bool canReplace(const std::filesystem::path& installFolder);

    // Called after every change of phase().
    std::function<void()> onChange;
    // Opens an address in the browser (the download page).
    std::function<void(const std::string& address)> openURL;
    // Runs the program's normal stop sequence once the new copy has started.
    std::function<void()> quit;
    // Before the new copy starts, this copy steps out of its way: the new one takes the tray, the
    // keys and the registration as the running copy. When it doesn't start and this copy is back,
    // this one takes them again.
    std::function<void()> standAside;
    std::function<void()> takeBack;
    // Stepping aside cancels what the program does: a dictation under way (a recording, its
    // transcription, its text waiting to be typed) ends first. Returns once none is under way (at
    // once when none is), in the turn in which this copy steps aside; throws Cancelled at quit.
    // None: nothing waits.
    std::function<Task<void>(CancellationToken)> untilNoDictation;

private:
    explicit AppUpdater(Setup setup);

    static Task<void> attempt(std::shared_ptr<AppUpdater> self);
    static Task<void> run(std::shared_ptr<AppUpdater> self);
    // Starts the new copy's bin/tamblor on its own (a session of its own, input from /dev/null) and
    // quits once it has said that it has started; otherwise stops it (with what it started), puts
    // this copy back and says so in the phase. A quit meanwhile stops it and puts this copy back
    // before the worker pool ends.
    static Task<void> restart(std::shared_ptr<AppUpdater> self, BundleSwap::Paths swapped, std::string version);
    void setPhase(Phase phase);

    Setup m_setup;
    Phase m_phase = Phase::idle();
};

} // namespace tamblor
