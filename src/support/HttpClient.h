#pragma once

#include "support/Cancellation.h"
#include "support/Error.h"
#include "support/Executor.h"
#include "support/Task.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamblor {

// A transport failure: no answer, a time-out, a refused address, a reply over the size cap.
class HttpError final : public Error {
public:
    enum class Kind {
        timedOut,
        notConnected, // the host could not be resolved or reached
        connectionLost, // the connection broke off mid-transfer
        tooLarge, // the reply passed the size cap
        insecure, // plain HTTP to a host that is not this machine, or a bad address
        other,
    };

    HttpError(Kind kind, const std::string& description)
        : Error(description)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Where a transfer connects and which certificate authority it trusts, for tests only: the
// program never sets it. Each `connectTo` entry is "host:port:connect-host:connect-port"; the
// certificate must still name the host of the address.
struct HttpRouting {
    std::vector<std::string> connectTo;
    std::filesystem::path caFile; // empty: the system's authorities
};

struct HttpRequest {
    std::string method = "GET"; // "GET", "HEAD" (headers only), or any method that sends the body
    std::string url;
    HttpHeaders headers;
    std::string body;
    // The whole exchange, from connecting to the last byte of the reply.
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds connectTimeout{15000};
    std::size_t maxResponseBytes = 32 * 1024 * 1024;
    HttpRouting routing;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    HttpHeaders headers; // of the final answer, names as sent

    // Case-insensitive lookup of the first header with this name.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpDownload {
    std::string url;
    std::filesystem::path destination;
    // Bytes of `destination` already fetched; asks for the rest with a Range header.
    std::int64_t resumeFrom = 0;
    std::chrono::milliseconds connectTimeout{30000};
    // The transfer fails as timed out when fewer than 1 byte per second arrive for this long.
    std::chrono::seconds stallTimeout{60};
    // (bytes of the file so far, expected total or -1); called on the transfer's thread.
    std::function<void(std::int64_t received, std::int64_t total)> progress;
    // Each piece of the answer's body as it goes to the file, in order; called on the transfer's
    // thread. For hashing while the file streams in.
    std::function<void(std::string_view bytes)> received;
    HttpHeaders headers;
    // The whole transfer; zero for no limit beyond the stall time-out.
    std::chrono::milliseconds timeout{0};
    HttpRouting routing;
};

struct HttpDownloadResult {
    long status = 0;
    // True when a 206 answer continued the kept bytes; false when the file was started afresh.
    bool resumed = false;
    std::int64_t bytes = 0; // size of `destination` afterwards
};

// HTTP over libcurl for every remote call of the program. HTTPS with certificate checks;
// plain HTTP only to this machine (127.0.0.1, ::1, localhost); no redirects for requests
// (downloads follow up to five, HTTPS only); replies capped in size; cancellation aborts the
// transfer at once. Names under ".invalid" are never looked up (they cannot exist): such a
// transfer fails as not connected unless its routing sends the name elsewhere. A finished transfer leaves its
// connection open in a process-wide connection cache, and the next transfer to the same scheme, host and port uses it
// again; name lookups and TLS sessions are shared too. All functions are thread-safe; the blocking ones must not run on
// the main thread.
namespace HttpClient {

// Blocking. Throws HttpError on transport failures and Cancelled when the token fires.
// Any HTTP status is a normal answer.
HttpResponse perform(const HttpRequest& request, const CancellationToken& token = {});

// perform() on a transfer thread (TransferThreads), never on `executor`'s threads, resuming on the
// main thread. The transfer is aborted when the token fires or the executor begins to shut down,
// and counts as the executor's work until then.
Task<HttpResponse> send(Executor& executor, HttpRequest request, CancellationToken token = {});

// Blocking download into a file. A 206 answer whose Content-Range starts at resumeFrom is
// appended; a 200 answer replaces the file from byte 0; other statuses leave the file as it was
// and are returned. Throws HttpError / Cancelled / FileError.
HttpDownloadResult download(const HttpDownload& download, const CancellationToken& token = {});

// Closes the connections kept open for reuse (transfers running now keep theirs).
void closeIdleConnections();

// Throws HttpError(insecure) unless the address is HTTPS, or HTTP to this machine.
void checkAddress(const std::string& url);

} // namespace HttpClient
} // namespace tamblor
