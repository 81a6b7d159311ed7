/*
 * Opens connections early by sending a HEAD request to each given address, at most once in 20 s
 * per host and port. warm() filters the addresses and records the time on the main thread, then
 * starts a detached coroutine whose outcome is only logged.
 */
#include "dictation/ConnectionWarmer.h"

#include "settings/Log.h"
#include "support/Error.h"
#include "support/HttpClient.h"
#include "support/MainThread.h"

#include <QUrl>

#include <fmt/format.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto quietTime = 20s;
constexpr auto warmUpTimeout = 5s;

// Detached: takes everything by value; the scheduler and the pool outlive every request.
Task<void> sendWarmUp(Scheduler* scheduler, Executor* pool, HttpRequest request, std::string service)
{
    const auto sent = scheduler->now();
    try {
        // The status is not looked at: a returned response counts as warmed up, whatever it says.
        const HttpResponse response = co_await HttpClient::send(*pool, std::move(request));
        static_cast<void>(response);
        Log::info(fmt::format("Connection to {} warmed up ({:.2f}s)", service, scheduler->secondsSince(sent)));
    } catch (const Cancelled&) {
        throw;
    } catch (const Error& error) {
        Log::info("Connection warm-up to " + service + " failed: " + error.description());
    }
}

} // namespace

ConnectionWarmer::ConnectionWarmer(Scheduler& scheduler, Executor& pool)
    : m_scheduler(scheduler)
    , m_pool(pool)
{
}

// Scheme and path are dropped, so addresses on one host share a quiet time. A port counts only
// when written out: QUrl gives -1 otherwise, and the key is the host alone.
std::optional<std::string> ConnectionWarmer::service(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    const std::string host = parsed.host().toStdString();
    if (!parsed.isValid() || host.empty()) {
        return std::nullopt;
    }
    const int port = parsed.port();
    return port < 0 ? host : host + ":" + std::to_string(port);
}

void ConnectionWarmer::warm(const std::vector<std::optional<std::string>>& urls, Scheduler::TimePoint now)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    for (const auto& url : urls) {
        if (!url) {
            continue;
        }
        const auto service = ConnectionWarmer::service(*url);
        if (!service) {
            continue;
        }
        const auto last = m_lastWarmed.find(*service);
        // Skipping does not renew the time: after a request at 0 s, a call at 19 s is skipped and
        // one at 20 s goes out. A duplicate within one list is skipped too, its age being zero.
        if (last != m_lastWarmed.end() && now - last->second < quietTime) {
            continue;
        }
        // Recorded before the request goes out, so a failing service is also left alone for 20 s.
        m_lastWarmed[*service] = now;
        HttpRequest request;
        request.method = "HEAD";
        request.url = *url;
        request.timeout = warmUpTimeout;
        request.connectTimeout = warmUpTimeout;
        sendWarmUp(&m_scheduler, &m_pool, std::move(request), *service).detach();
    }
}

} // namespace tamblor
