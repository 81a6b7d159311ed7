// The update checker on the virtual clock against the HTTPS stand-in of the update service.
#include "update/UpdateChecker.h"

#include "platform/sim/MemoryUserDefaults.h"
#include "settings/IsoDate.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "standins/UpdateStandin.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using Case = UpdateChecker::State::Case;

namespace {

std::string versionDocument(const std::string& version)
{
    return R"({"version":")" + version + R"(","download":"https://www.example.invalid/download/)" + version + "\"}";
}

class UpdateCheckerTest : public ::testing::Test {
protected:
    UpdateCheckerTest() { TestHome::get().reset(); }

    // The stand-in answers what `answer` holds at the time of each request.
    void startService()
    {
        standin.server().route("GET", test::UpdateStandin::documentPath, [this](const test::StandinRequest&) {
            std::lock_guard lock(mutex);
            return answer;
        });
        standin.start();
    }
    void answerWith(test::StandinReply reply)
    {
        std::lock_guard lock(mutex);
        answer = std::move(reply);
    }

    std::shared_ptr<UpdateChecker> make(const std::string& running = "1.0", UpdateService service = {})
    {
        checker = UpdateChecker::make({scheduler, pool, defaults,
            service.domain.empty() ? standin.service() : std::move(service), running, {}, timeout});
        checker->onChange = [this] { ++changes; };
        return checker;
    }
    // Waits (in real time, for the stand-in) until the check under way has ended.
    bool finish()
    {
        // True at once when no check is under way, so advance() can also call it after a step that
        // started nothing.
        return scheduler.waitUntil([this] { return checker->state().which() != Case::checking; });
    }
    // Counts from the start of the test, so a loop over cases has to compare with the number
    // before its case.
    std::size_t requests() const { return standin.requestsFor(test::UpdateStandin::documentPath).size(); }
    void storeLastCheck(Scheduler::WallTime when) { defaults.setValue("updateLastCheck", IsoDate::format(when)); }
    // Moves the clock on, finishing each check the timers start.
    void advance(Scheduler::Duration by)
    {
        // A step should cross at most one tick that starts a check: a tick that comes while a
        // check is under way is ignored. The assertion below leaves only this helper, not the test
        // that called it.
        scheduler.advance(by);
        ASSERT_TRUE(finish());
    }

    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "test.update"};
    MemoryUserDefaults defaults;
    test::UpdateStandin standin;
    std::mutex mutex;
    test::StandinReply answer = test::StandinReply::with(200, versionDocument("1.5"));
    std::chrono::milliseconds timeout = 15s;
    std::shared_ptr<UpdateChecker> checker;
    int changes = 0;
};

TEST_F(UpdateCheckerTest, FirstCheck30SecondsAfterStartThenHourlyWhileItFails)
{
    startService();
    answerWith(test::StandinReply::with(500, "busy"));
    make()->startAutomaticChecks([] { return true; });
    advance(29s);
    EXPECT_EQ(requests(), 0u);
    advance(1s);
    EXPECT_EQ(requests(), 1u);
    // One call when the check begins and one when it ends, though it failed.
    EXPECT_EQ(changes, 2);
    // The hourly ticks count from the start and not from the first check: 30 s + 3569 s = 3599 s,
    // one second short of the first tick.
    advance(3600s - 30s - 1s);
    EXPECT_EQ(requests(), 1u);
    advance(1s);
    EXPECT_EQ(requests(), 2u);
    advance(3600s);
    EXPECT_EQ(requests(), 3u);

    // After a success, the hourly ticks wait out 20 hours.
    answerWith(test::StandinReply::with(200, versionDocument("1.0")));
    advance(3600s);
    EXPECT_EQ(requests(), 4u);
    EXPECT_EQ(checker->state(), UpdateChecker::State::upToDate());
    // The success came 3 hours after the start. These 19 steps reach hour 22, and the next one
    // reaches hour 23, exactly 20 hours after the success, which is enough for a new check.
    for (int hour = 1; hour < 20; ++hour)
        advance(3600s);
    EXPECT_EQ(requests(), 4u);
    advance(3600s);
    EXPECT_EQ(requests(), 5u);
}

TEST_F(UpdateCheckerTest, TheLastSuccessfulCheckDecidesTheFirstOne)
{
    startService();
    // An age of 19 h has grown only to 19 h 30 s when the first check is due, so that one is left
    // out. A date in the future counts as no date; otherwise a clock once set wrong could hold off
    // the checks for years.
    const struct {
        const char* what;
        std::optional<std::chrono::seconds> age; // before now; negative: in the future
        std::optional<std::string> stored; // a stored text instead
        std::size_t requests;
    } cases[] = {
        {"19 hours ago", 19h, {}, 0},
        {"20 hours ago", 20h, {}, 1},
        {"a day in the future (a wrong clock)", -24h, {}, 1},
        {"years in the future", -(24h * 365 * 3), {}, 1},
        {"never", {}, {}, 1},
        {"not a date", {}, "yesterday", 1},
    };
    for (const auto& c : cases) {
        // The successful check of the case before has stored its own date, which would decide this
        // case too.
        defaults.removeValue("updateLastCheck");
        if (c.age)
            storeLastCheck(scheduler.wallNow() - *c.age);
        if (c.stored)
            defaults.setValue("updateLastCheck", *c.stored);
        const std::size_t before = requests();
        make()->startAutomaticChecks([] { return true; });
        advance(30s);
        EXPECT_EQ(requests() - before, c.requests) << c.what;
        // Otherwise the fixture would hold the old checker while the next case changes the stored
        // date, until make() replaces it.
        checker.reset();
    }
}

TEST_F(UpdateCheckerTest, WithTheSettingOffOnlyAManualCheckAsks)
{
    startService();
    bool enabled = false;
    // The checker gets a function and not a value, and the lambda refers to enabled, so the change
    // further down reaches a checker that already runs.
    make()->startAutomaticChecks([&] { return enabled; });
    advance(30s);
    advance(3h);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(changes, 0);

    checker->check(true);
    ASSERT_TRUE(finish());
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(checker->available(), (UpdateChecker::Release{"1.5", "https://www.example.invalid/download/1.5"}));

    // Switched on again: the successful manual check counts, so nothing for 20 hours.
    enabled = true;
    advance(19h);
    EXPECT_EQ(requests(), 1u);
    // The manual check was made 3 h 30 s after the start. At the tick of hour 23 it is 19 h 59 min
    // 30 s old, still too young, so the request comes with the tick of hour 24; a step of one hour
    // would end before it.
    advance(2h);
    EXPECT_EQ(requests(), 2u);
}

TEST_F(UpdateCheckerTest, ACheckAskedForDuringACheckIsIgnored)
{
    auto gate = std::make_shared<test::StandinGate>();
    answer.heldBy(gate);
    startService();
    make()->check(true);
    // Once the request has arrived and hangs at the gate, the check can't end before release(), so
    // both calls below surely fall into it.
    ASSERT_TRUE(standin.server().waitForRequests(1));
    checker->check(true);
    checker->check(false);
    // Lets anything the two calls may have queued run before the state and the count are compared.
    scheduler.runPending();
    EXPECT_EQ(checker->state(), UpdateChecker::State::checking());
    EXPECT_EQ(checker->statusText(), "Checking…");
    EXPECT_EQ(changes, 1);
    gate->release();
    ASSERT_TRUE(finish());
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(changes, 2);
}

TEST_F(UpdateCheckerTest, SuccessStoresTheBookkeepingAndLogsAnOffer)
{
    startService();
    LogLines log;
    // sys_days counts in UTC, so 13 h and 5 min after midnight must be stored as 13:05:00Z.
    const auto now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 2) + 13h + 5min;
    scheduler.setWallNow(now);
    make()->check(false);
    ASSERT_TRUE(finish());
    EXPECT_EQ(checker->state().which(), Case::available);
    EXPECT_EQ(defaults.string("updateLastCheck"), "2026-03-02T13:05:00Z");
    EXPECT_EQ(defaults.string("updateLatestVersion"), "1.5");
    EXPECT_EQ(checker->statusText(), "Tamblor 1.5 is available. You have 1.0.");
    EXPECT_EQ(log.containing("[INFO] Update available: Tamblor 1.5 (this is 1.0)").size(), 1u);

    // 1.0.0 and the running 1.0 are the same version, so the answer is no offer, and the stored
    // version of the earlier offer has to go.
    answerWith(test::StandinReply::with(200, versionDocument("1.0.0")));
    checker->check(false);
    ASSERT_TRUE(finish());
    EXPECT_EQ(checker->state(), UpdateChecker::State::upToDate());
    EXPECT_FALSE(defaults.value("updateLatestVersion").has_value());
    EXPECT_EQ(checker->statusText(), "You're up to date: Tamblor 1.0 is the latest version.");
    EXPECT_EQ(changes, 4);
}

TEST_F(UpdateCheckerTest, AnAutomaticFailureKeepsTheOfferAManualOneSaysWhy)
{
    startService();
    make()->startAutomaticChecks([] { return true; });
    advance(30s);
    ASSERT_EQ(checker->state().which(), Case::available);
    const auto lastCheck = defaults.string("updateLastCheck");

    answerWith(test::StandinReply::with(404, "not here"));
    LogLines log;
    checker->check(false);
    ASSERT_TRUE(finish());
    // The failed check passed through the checking state and came back to the offer, which an
    // automatic check must not take away.
    EXPECT_EQ(checker->available()->version, "1.5");
    EXPECT_EQ(defaults.string("updateLastCheck"), lastCheck);
    EXPECT_EQ(log.containing("[INFO] Update check failed: ").size(), 1u);

    checker->check(true);
    ASSERT_TRUE(finish());
    EXPECT_EQ(checker->state(), UpdateChecker::State::failed("unexpected answer from example.invalid."));
    EXPECT_EQ(checker->statusText(), "Couldn't check: unexpected answer from example.invalid.");
    EXPECT_FALSE(checker->available().has_value());
    // Three checks with two calls each; the automatic failure makes both calls too, although the
    // offer is the same afterwards.
    EXPECT_EQ(changes, 6);
}

TEST_F(UpdateCheckerTest, AManualFailureIsDescribedShortly)
{
    startService();
    const auto unroutedService = [this] {
        UpdateService service = standin.service();
        service.routing.connectTo.clear();
        return service;
    };
    const auto untrustedService = [this] {
        UpdateService service = standin.service();
        service.routing.caFile.clear();
        return service;
    };
    const struct {
        const char* what;
        test::StandinReply reply;
        std::function<UpdateService()> service;
        std::string text;
        std::chrono::milliseconds timeout = 15s;
    } cases[] = {
        {"status 404", test::StandinReply::with(404, versionDocument("2")), {},
            "unexpected answer from example.invalid."},
        {"a JSON array", test::StandinReply::with(200, "[" + versionDocument("2") + "]"), {},
            "unexpected answer from example.invalid."},
        {"the name not found", test::StandinReply::with(200, versionDocument("2")), unroutedService,
            "no internet connection."},
        {"connection dropped", test::StandinReply::with(200, versionDocument("2")).dropAfter(0), {},
            "no internet connection."},
        {"no answer in time", test::StandinReply::with(200, versionDocument("2")).after(10s), {},
            "example.invalid didn't answer in time.", 500ms},
    };
    for (const auto& c : cases) {
        answerWith(c.reply);
        // Must come before make(), which hands the value to the new checker.
        timeout = c.timeout;
        make("1.0", c.service ? c.service() : UpdateService{})->check(true);
        ASSERT_TRUE(finish()) << c.what;
        EXPECT_EQ(checker->state(), UpdateChecker::State::failed(c.text)) << c.what;
    }
    // The last row left 500 ms here, and the next check must fail for its certificate and not for
    // its time.
    timeout = 15s;

    // A certificate from an authority the system doesn't know: the client's own words.
    answerWith(test::StandinReply::with(200, versionDocument("2")));
    make("1.0", untrustedService())->check(true);
    ASSERT_TRUE(finish());
    EXPECT_EQ(checker->state().which(), Case::failed);
    // Only one word is looked for, because the rest of the text isn't the checker's own.
    EXPECT_NE(checker->state().message().find("certificate"), std::string::npos) << checker->state().message();
}

TEST_F(UpdateCheckerTest, ASkippedVersionStaysHiddenUntilAManualCheckFindsIt)
{
    startService();
    defaults.setValue("updateSkippedVersion", "1.5");
    make()->check(false);
    ASSERT_TRUE(finish());
    // state() and statusText() tell what the check found, whereas available() leaves out a skipped
    // version. Code that shows an offer has to ask available().
    EXPECT_EQ(checker->state().which(), Case::available);
    EXPECT_FALSE(checker->available().has_value());
    EXPECT_EQ(checker->statusText(), "Tamblor 1.5 is available. You have 1.0.");
    EXPECT_EQ(defaults.string("updateSkippedVersion"), "1.5");

    checker->check(true);
    ASSERT_TRUE(finish());
    EXPECT_FALSE(defaults.value("updateSkippedVersion").has_value());
    EXPECT_EQ(checker->available()->version, "1.5");
}

TEST_F(UpdateCheckerTest, AnOfferFoundInAnEarlierRunShowsAtOnce)
{
    startService();
    defaults.setValue("updateLatestVersion", "9.0");
    make();
    // Only the version was stored, so the address is the service's general download page and not
    // the page of that version.
    EXPECT_EQ(checker->available(), (UpdateChecker::Release{"9.0", "https://www.example.invalid/download"}));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(requests(), 0u);

    // No longer newer than the running version: ignored and left in place.
    make("9.0");
    EXPECT_EQ(checker->state(), UpdateChecker::State::idle());
    EXPECT_EQ(checker->statusText(), std::nullopt);
    EXPECT_EQ(defaults.string("updateLatestVersion"), "9.0");
}

TEST_F(UpdateCheckerTest, AsksWithExactlyItsTwoHeaders)
{
    startService();
    make("1.0")->check(true);
    ASSERT_TRUE(finish());
    const auto request = standin.requestsFor(test::UpdateStandin::documentPath).at(0);
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers)
        if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_"))
            names.insert(name);
    // Host belongs to every HTTP/1.1 request, which leaves the two headers of the test's name. A
    // set holds a name once, so a header sent twice wouldn't show here.
    EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Accept"}));
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Host"), "www.example.invalid");
    EXPECT_EQ(request.header("User-Agent"), "Tamblor/1.0");
    EXPECT_EQ(request.header("Accept"), "application/json");
}

// A build without an update address asked a placeholder host at every start and logged the
// failure: without an update service nothing is checked, logged, offered or even timed.
TEST_F(UpdateCheckerTest, WithoutAnUpdateServiceNothingIsCheckedLoggedOrOffered)
{
    LogLines log;
    defaults.setValue("updateLatestVersion", "9.0"); // found by a run of a build that had a service
    // Counted before the checker is made, so a timer set by make() or by startAutomaticChecks()
    // would show.
    const std::size_t timers = scheduler.timerCount();
    checker = UpdateChecker::make({scheduler, pool, defaults, UpdateService{}, "1.0", {}, timeout});
    checker->onChange = [this] { ++changes; };
    EXPECT_EQ(checker->available(), std::nullopt);

    checker->startAutomaticChecks([] { return true; });
    EXPECT_EQ(scheduler.timerCount(), timers);
    // Long enough for the first check after 30 s, the hourly ticks and the 20 hours after a
    // success.
    scheduler.advance(25h);
    checker->check(true);
    // Work may go from the scheduler to the pool and come back with a result, so the scheduler
    // runs once before the pool is idle and once after.
    scheduler.runPending();
    pool.waitForIdle();
    scheduler.runPending();

    EXPECT_EQ(checker->state(), UpdateChecker::State::idle());
    EXPECT_EQ(checker->statusText(), std::nullopt);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(defaults.string("updateLastCheck"), std::nullopt);
    EXPECT_EQ(log.containing("Update").size(), 0u) << log.all();
}

} // namespace
