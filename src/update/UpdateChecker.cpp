/*
 * Compares dotted version numbers, fetches the service's version document when a check is due or
 * asked for, and turns the answer into a State for callers to read. Timers lead to checkIfDue(),
 * which filters by setting and age; it and manual callers meet in check(), which marks the state
 * as checking and starts the run() coroutine. Unless cancelled, run() settles on a new state, or
 * on the earlier one after a failed background check, and announces it through changed(). The last
 * check's time, the version found and the skipped version are kept in UserDefaults, which carries
 * them over to later runs.
 */
#include "update/UpdateChecker.h"

#include "platform/UserDefaults.h"
#include "settings/IsoDate.h"
#include "settings/Log.h"
#include "support/Error.h"
#include "support/Executor.h"
#include "support/HttpClient.h"
#include "update/RunningCopy.h"
#include "update/VersionDocument.h"
#include "support/MainThread.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace tamblor {
namespace {

constexpr std::string_view lastCheckKey = "updateLastCheck";
constexpr std::string_view latestVersionKey = "updateLatestVersion";
constexpr std::string_view skippedVersionKey = "updateSkippedVersion";

// A reply that isn't status 200 with a readable version document.
class UnexpectedAnswer final : public Error {
public:
    explicit UnexpectedAnswer(long status)
        : Error("cannot parse response (HTTP status " + std::to_string(status) + ")")
    {
    }
};

// One piece of a version: an optionally signed run of decimal digits that fits 64 bits, else 0.
std::int64_t pieceValue(std::string_view piece)
{
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Catches a lone sign and a doubled one: "+-5" leaves "-5" here, whose minus isn't a digit, so
    // it counts as 0.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    // from_chars takes a minus sign but no plus sign.
    const std::string_view number = piece.front() == '+' ? digits : piece;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 64 bits, such as 9223372036854775808, sets error and also counts as
    // 0.
    return error == std::errc() && end == number.data() + number.size() ? value : 0;
}

// Cuts at each dot: "1..2" gives {1, 2} and "1.3-beta" gives {1, 0}. After a trailing dot nothing
// is left, so the loop ends without adding a piece.
std::vector<std::int64_t> versionPieces(std::string_view version)
{
    std::vector<std::int64_t> pieces;
    while (!version.empty()) {
        const std::size_t dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        if (!piece.empty())
            pieces.push_back(pieceValue(piece));
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    return pieces;
}

} // namespace

std::shared_ptr<UpdateChecker> UpdateChecker::make(Setup setup)
{
    // The constructor is private, so std::make_shared can't be used. Shared ownership is required:
    // check() and the timers call shared_from_this() and weak_from_this().
    return std::shared_ptr<UpdateChecker>(new UpdateChecker(std::move(setup)));
}

UpdateChecker::UpdateChecker(Setup setup)
    : m_setup(std::move(setup))
{
    const auto latest = m_setup.defaults.string(latestVersionKey);
    // Compared again because the running version may have caught up with the stored one since it
    // was saved.
    if (m_setup.service.isSetUp() && latest && isNewer(*latest, m_setup.currentVersion))
        m_state = State::available(Release{*latest, m_setup.service.downloadPage()});
}

UpdateChecker::~UpdateChecker()
{
    if (m_timer != 0)
        m_setup.scheduler.cancelTimer(m_timer);
}

std::string UpdateChecker::currentVersion()
{
    return RunningCopy::thisProcess().version;
}

bool UpdateChecker::isNewer(std::string_view a, std::string_view b)
{
    const auto left = versionPieces(a);
    const auto right = versionPieces(b);
    // Runs to the longer list, so "1.2" and "1.2.0" are equal, and 1.10 beats 1.9 because 10 > 9
    // as numbers.
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<UpdateChecker::Release> UpdateChecker::parse(std::string_view data, const UpdateService& service)
{
    auto read = VersionDocument::read(data);
    if (!read)
        return std::nullopt;
    auto page = VersionDocument::serviceAddress(read->document, "download", service);
    return Release{std::move(read->version), page.value_or(service.downloadPage())};
}

void UpdateChecker::startAutomaticChecks(std::function<bool()> enabled)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_setup.service.isSetUp())
        return;
    if (m_timer != 0)
        m_setup.scheduler.cancelTimer(m_timer);
    m_timer = 0;
    // Takes a copy of enabled, so this must come before the lambda below moves it away.
    scheduleTick(enabled);
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    m_setup.scheduler.schedule(firstCheckDelay, [weak, enabled = std::move(enabled)] {
        if (const auto self = weak.lock())
            self->checkIfDue(enabled);
    });
}

void UpdateChecker::scheduleTick(std::function<bool()> enabled)
{
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    m_timer = m_setup.scheduler.schedule(checkInterval, [weak, enabled = std::move(enabled)] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Rearmed before the check, so the hourly chain goes on whatever the check does, and
        // m_timer again names the pending timer for the destructor to cancel.
        self->scheduleTick(enabled);
        self->checkIfDue(enabled);
    });
}

void UpdateChecker::checkIfDue(const std::function<bool()>& enabled)
{
    if (!enabled() || m_state.which() == State::Case::checking)
        return;
    const auto text = m_setup.defaults.string(lastCheckKey);
    const auto last = text ? IsoDate::parse(*text) : std::nullopt;
    // A date in the future (the clock was wrong when it was stored) counts as due, or the checks
    // would stop until then.
    const auto age = last ? m_setup.scheduler.wallNow() - *last : std::chrono::system_clock::duration::max();
    // After 19 hours the age is 68400 s, below 72000, so nothing happens; at 20 hours a check is
    // due. A missing or unreadable date is due too.
    if (!last || age >= minimumAge || age.count() < 0)
        check(false);
}

void UpdateChecker::check(bool manual)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_setup.service.isSetUp() || m_state.which() == State::Case::checking)
        return;
    // Saved before the state is overwritten, so that a failed background check can bring back an
    // earlier offer.
    State previous = m_state;
    m_state = State::checking();
    changed();
    run(shared_from_this(), manual, std::move(previous)).detach();
}

Task<void> UpdateChecker::run(std::shared_ptr<UpdateChecker> self, bool manual, State previous)
{
    // Valid across the co_await because the coroutine's own self parameter keeps the checker
    // alive.
    const Setup& setup = self->m_setup;
    HttpRequest request = VersionDocument::request(setup.service,
        {{"User-Agent", "Tamblor/" + setup.currentVersion}, {"Accept", "application/json"}}, setup.requestTimeout);

    std::optional<Release> release;
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await HttpClient::send(setup.pool, std::move(request), setup.stop);
        if (response.status == 200)
            release = parse(response.body, setup.service);
        // Reached for another status as well as for a 200 whose body can't be read, so the logged
        // status may be 200.
        if (!release)
            throw UnexpectedAnswer(response.status);
    } catch (const Cancelled&) {
        // Leaves the state at checking and doesn't call onChange.
        co_return; // quitting
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        Log::info("Update check failed: " + errorText(failure));
        // A background failure stays out of sight except in the log. The last check's time isn't
        // stored on this path, so a later hourly tick can try again.
        self->m_state = manual ? State::failed(self->describe(failure)) : std::move(previous);
        self->changed();
        co_return;
    }
    setup.defaults.setValue(lastCheckKey, IsoDate::format(setup.scheduler.wallNow()));
    if (isNewer(release->version, setup.currentVersion)) {
        setup.defaults.setValue(latestVersionKey, release->version);
        // Asking by hand lifts an earlier skip; otherwise available() would go on hiding that
        // version.
        if (manual)
            setup.defaults.removeValue(skippedVersionKey);
        Log::info("Update available: Tamblor " + release->version + " (this is " + setup.currentVersion + ")");
        self->m_state = State::available(std::move(*release));
    } else {
        // Without this the next start could offer a version the service no longer announces as
        // newer.
        setup.defaults.removeValue(latestVersionKey);
        self->m_state = State::upToDate();
    }
    self->changed();
}

std::optional<UpdateChecker::Release> UpdateChecker::available() const
{
    if (m_state.which() != State::Case::available)
        return std::nullopt;
    // With no skipped version stored, the empty optional equals no string, so the release is
    // offered.
    if (m_setup.defaults.string(skippedVersionKey) == m_state.release()->version)
        return std::nullopt;
    return m_state.release();
}

std::optional<std::string> UpdateChecker::statusText() const
{
    switch (m_state.which()) {
    case State::Case::available:
        return "Tamblor " + m_state.release()->version + " is available. You have " + m_setup.currentVersion + ".";
    case State::Case::failed:
        return "Couldn't check: " + m_state.message();
    case State::Case::idle:
        return std::nullopt;
    case State::Case::checking:
        return "Checking…";
    case State::Case::upToDate:
        return "You're up to date: Tamblor " + m_setup.currentVersion + " is the latest version.";
    }
    return std::nullopt;
}

std::string UpdateChecker::describe(const std::exception_ptr& error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        switch (failure.kind()) {
        case HttpError::Kind::notConnected:
        case HttpError::Kind::connectionLost:
            return "no internet connection.";
        case HttpError::Kind::timedOut:
            return m_setup.service.domain + " didn't answer in time.";
        default:
            return failure.description();
        }
    } catch (const UnexpectedAnswer&) {
        return "unexpected answer from " + m_setup.service.domain + ".";
    } catch (...) {
        return errorText(std::current_exception());
    }
}

void UpdateChecker::changed()
{
    if (onChange)
        onChange();
}

} // namespace tamblor
