#pragma once

#include "support/Scheduler.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class Executor;

// Opens the connections to the cleanup and remote transcription services while the user is
// still speaking, so that the first real request finds its connection open: a HEAD request per
// service, at most one per service every 20 s, sent without waiting. Services are told apart by
// host and port. Main thread only.
class ConnectionWarmer final {
public:
    // `pool` runs the requests; the shared HTTP connection cache keeps what they open.
    ConnectionWarmer(Scheduler& scheduler, Executor& pool);

    // Warms each present address whose service was not warmed in the 20 s before `now`.
    void warm(const std::vector<std::optional<std::string>>& urls, Scheduler::TimePoint now);

    // "host" or "host:port": the service of an address; none without a host.
    static std::optional<std::string> service(const std::string& url);

private:
    Scheduler& m_scheduler;
    Executor& m_pool;
    std::map<std::string, Scheduler::TimePoint> m_lastWarmed;
};

} // namespace tamblor
