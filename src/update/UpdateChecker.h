#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/Task.h"
#include "update/UpdateService.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class Executor;
class UserDefaults;

// Finds out whether the update service offers a newer version than the one running, in the
// background (first 30 s after start, then hourly, at most once per 20 hours after a success, and
// only while automatic checks are on) and on demand. It never downloads anything. Main thread
// only; its jobs hold it, its timers don't. Made once by the app shell and kept until exit.
class UpdateChecker final : public std::enable_shared_from_this<UpdateChecker> {
public:
    struct Release {
        std::string version;
        // The document's "download" page when acceptable, else UpdateService::downloadPage().
        std::string downloadURL;
        bool operator==(const Release&) const = default;
    };

    class State final {
    public:
        enum class Case { available, failed, idle, checking, upToDate };

        static State available(Release release) { return State(Case::available, std::move(release), {}); }
        // A manual check failed; `message` is a short lower-case sentence.
        static State failed(std::string message) { return State(Case::failed, {}, std::move(message)); }
        static State idle() { return State(Case::idle, {}, {}); }
        static State checking() { return State(Case::checking, {}, {}); }
        static State upToDate() { return State(Case::upToDate, {}, {}); }

        Case which() const { return m_case; }
        // The offered release of `available`.
        const std::optional<Release>& release() const { return m_release; }
        // The failure text of `failed`.
        const std::string& message() const { return m_message; }

        bool operator==(const State&) const = default;

    private:
        State(Case which, std::optional<Release> release, std::string message)
            : m_case(which)
            , m_release(std::move(release))
            , m_message(std::move(message))
        {
        }
        Case m_case;
        std::optional<Release> m_release;
        std::string m_message;
    };

    struct Setup {
        Scheduler& scheduler;
        // Runs the requests.
        Executor& pool;
        UserDefaults& defaults;
        UpdateService service;
        // The running version (currentVersion() in the program).
        std::string currentVersion;
        // Fires at quit: a request under way is abandoned.
        CancellationToken stop;
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(15);
    };

    static constexpr std::chrono::seconds firstCheckDelay{30};
    static constexpr std::chrono::seconds checkInterval{3600};
    // The least time after a successful check before an automatic one.
    static constexpr std::chrono::seconds minimumAge{72000};

    // Offers at once a newer version that an earlier run found ("updateLatestVersion"), as long as
    // there is an update service.
    static std::shared_ptr<UpdateChecker> make(Setup setup);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // The running program's version: its install folder's bundle.json "version", else the
    // version it was built as.
    static std::string currentVersion();
    // Whether `a` is newer than `b`: dot-separated whole numbers compared from the left, missing
    // places as 0, empty pieces dropped, and anything that isn't an optionally signed 64-bit
    // number counting as 0 ("1.3-beta" reads as 1.0).
    static bool isNewer(std::string_view a, std::string_view b);
    // The checker's reading of the version document; nothing when it is unusable.
    static std::optional<Release> parse(std::string_view data, const UpdateService& service);

    // Replaces the hourly timer and applies the due rule 30 s from now (an earlier such first
    // check still runs too). `enabled` is asked on the main thread each time a check may be due.
    // Without an update service nothing is ever due.
    void startAutomaticChecks(std::function<bool()> enabled);
    // Starts one check now, whatever the due rule and the setting say; ignored while one runs
    // and without an update service. The result arrives through state() and onChange.
    void check(bool manual);

    const State& state() const { return m_state; }
    // The release of an `available` state unless its version is the skipped one
    // ("updateSkippedVersion").
    std::optional<Release> available() const;
    // One line for the Settings page and the menu; nothing while idle.
    std::optional<std::string> statusText() const;
    const UpdateService& service() const { return m_setup.service; }
    const std::string& runningVersion() const { return m_setup.currentVersion; }

    // The short text of a failed manual check: "no internet connection.", "<domain> didn't
    // answer in time.", "unexpected answer from <domain>." or the error's own description.
    std::string describe(const std::exception_ptr& error) const;

    // Called after every change of state() made by a check: when it starts and when it ends.
    std::function<void()> onChange;

private:
    explicit UpdateChecker(Setup setup);

    void checkIfDue(const std::function<bool()>& enabled);
    void scheduleTick(std::function<bool()> enabled);
    void changed();
    static Task<void> run(std::shared_ptr<UpdateChecker> self, bool manual, State previous);

    Setup m_setup;
    State m_state = State::idle();
    Scheduler::TimerId m_timer = 0;
};

} // namespace tamblor
