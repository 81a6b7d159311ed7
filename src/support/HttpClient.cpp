/*
 * Runs HTTP requests and file downloads through libcurl, on the calling thread or, for send, as a
 * job on the transfer threads. perform and download both begin with startTransfer, add their own
 * options and hand the handle to runTransfer. While that loops, libcurl's callbacks fill a
 * Transfer on the caller's stack, which then becomes a result or an exception. Cancellation is
 * tested before the curl code, because a cancelled transfer usually ends with an error code too.
 * Name lookups, TLS sessions and idle connections outlive a transfer in two process-wide objects.
 */
#include "support/HttpClient.h"

#include "support/CurlLibrary.h"
#include "support/Files.h"
#include "support/TransferThreads.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace tamblor {
namespace {

// libcurl, loaded on the first call (an HttpError when it can't be).
const CurlLibrary& curl()
{
    return CurlLibrary::get();
}

// Name lookups and TLS sessions are shared by every transfer of the process, so a connection
// opened on one thread resumes the TLS session another one started.
class SharedData final {
public:
    static CURLSH* handle()
    {
        static SharedData instance;
        return instance.m_share;
    }

private:
    SharedData()
        : m_share(curl().shareInit())
    {
        // Without a share, handle() returns null and commonOptions leaves the option out, so
        // transfers still run, each with its own lookups and sessions.
        if (!m_share)
            return;
        curl().shareSetopt(m_share, CURLSHOPT_LOCKFUNC, &SharedData::lock);
        curl().shareSetopt(m_share, CURLSHOPT_UNLOCKFUNC, &SharedData::unlock);
        // The lock callbacks receive this object's address, so it must never move; the static
        // instance in handle() sees to that.
        curl().shareSetopt(m_share, CURLSHOPT_USERDATA, this);
        curl().shareSetopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl().shareSetopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<SharedData*>(self)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<SharedData*>(self)->mutexFor(data).unlock();
    }
    // Each kind of shared data has its own mutex, so a name lookup doesn't wait for a TLS session.
    // A kind beyond the array, which a libcurl newer than the headers could pass, falls back to
    // the first one.
    std::mutex& mutexFor(curl_lock_data data)
    {
        const auto index = static_cast<std::size_t>(data);
        return m_mutexes[index < m_mutexes.size() ? index : 0];
    }

    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_mutexes;
    CURLSH* m_share = nullptr;
};

// The connections finished transfers leave open. libcurl keeps them in the connection cache of
// the multi handle that ran the transfer; that handle is parked here under the transfer's origin
// (scheme, host and port) and the next transfer to the origin runs on it, reusing the
// connection. A parked handle serves one transfer at a time, so no connection is ever used by two
// threads at once (which libcurl's own connection sharing does not allow).
class ConnectionCache final {
public:
    static ConnectionCache& shared()
    {
        static ConnectionCache instance;
        return instance;
    }

    // A multi handle for a transfer to `origin`: the most recently parked one, else a new one.
    CURLM* take(const std::string& origin)
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_parked.rbegin(); it != m_parked.rend(); ++it) {
                if (it->first == origin) {
                    CURLM* multi = it->second;
                    // A reverse iterator's base() lies one element after the entry it refers to,
                    // so the iterator is advanced first to erase this very entry.
                    m_parked.erase(std::next(it).base());
                    return multi;
                }
            }
        }
        return curl().multiInit();
    }

    // Closes every parked handle with its connections.
    void clear()
    {
        // The list is swapped out so that the connections close without the lock held. Handles in
        // use are not in the list; they are parked again when their transfers end.
        std::deque<std::pair<std::string, CURLM*>> parked;
        {
            std::lock_guard lock(m_mutex);
            parked.swap(m_parked);
        }
        for (const auto& entry : parked)
            curl().multiCleanup(entry.second);
    }

    ~ConnectionCache() { clear(); }

    // Parks the handle; the oldest of an origin, and the oldest overall, go beyond the limits.
    void put(const std::string& origin, CURLM* multi)
    {
        // Handles to drop are gathered under the lock and closed after it, so other threads don't
        // wait while connections shut down.
        std::vector<CURLM*> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_parked.emplace_back(origin, multi);
            const auto sameOrigin = [&origin](const auto& entry) { return entry.first == origin; };
            // Each call adds one entry, so removing one restores the limit: with two handles
            // parked for an origin, a third makes the count 3 and the first of them goes.
            if (std::count_if(m_parked.begin(), m_parked.end(), sameOrigin) > perOrigin) {
                const auto oldest = std::find_if(m_parked.begin(), m_parked.end(), sameOrigin);
                dropped.push_back(oldest->second);
                m_parked.erase(oldest);
            }
            while (m_parked.size() > total) {
                dropped.push_back(m_parked.front().second);
                m_parked.pop_front();
            }
        }
        for (CURLM* handle : dropped)
            curl().multiCleanup(handle);
    }

private:
    static constexpr std::ptrdiff_t perOrigin = 2;
    static constexpr std::size_t total = 8;

    std::mutex m_mutex;
    // Oldest first; an origin may appear twice. The list owns a handle while it is parked, and
    // take() passes it to the transfer until put().
    std::deque<std::pair<std::string, CURLM*>> m_parked;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first so that std::equal never reads past the end of b. The casts
    // matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string trimmedHeaderValue(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // libcurl passes header lines with their line ending, so CR and LF are stripped here along
    // with blanks.
    while (
        !value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    return std::string(value);
}

// The wake-up channel between a cancelling thread and the transfer's thread. The multi handle
// is used under the lock so that a late cancellation never touches a freed handle.
struct Waker {
    std::mutex mutex;
    // Set only while runTransfer drives the handle. At other times it is null and cancel() just
    // records the flag.
    CURLM* multi = nullptr;
    // Never goes back to false, so a cancellation that comes before the handle is set, or between
    // two polls, is not lost.
    bool cancelled = false;

    void cancel()
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (multi)
            curl().multiWakeup(multi);
    }
    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

// State of one transfer, handed to the callbacks as user data. libcurl holds pointers to it and to
// errorText, so it must neither move nor die before the easy handle does.
struct Transfer {
    std::string body;
    HttpHeaders headers;
    // The most body bytes kept in memory. In a download it limits only answers that don't go to
    // the file.
    std::size_t cap = 0;
    // Tells a body refused for its size from other write errors, since libcurl reports both with
    // the same code.
    bool overCap = false;
    char errorText[CURL_ERROR_SIZE] = {};
    // Downloads only.
    const HttpDownload* download = nullptr;
    CURL* easy = nullptr;
    int fd = -1;
    bool decided = false; // whether the answer's body goes to the file
    bool toFile = false;
    bool resumed = false;
    // File offset where this answer's body starts. Resuming at 1000 and receiving 500 bytes gives
    // fileBase 1000 and written 500, so the file is 1500 bytes long.
    std::int64_t fileBase = 0;
    std::int64_t written = 0;
    // Shared with the cancellation callback, which keeps its own reference.
    std::shared_ptr<Waker> waker;
    std::string origin; // scheme://host:port, the key of the connection cache
};

// Called with one header line at a time, not null-terminated. Clearing at each status line leaves
// only the last answer's headers, which decideDownloadTarget relies on. Repeated headers are kept
// in order, and a line without a colon, such as the blank one at the end, is skipped.
size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear(); // a new answer (redirect, 100 Continue) starts
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->headers.emplace_back(std::string(line.substr(0, colon)), trimmedHeaderValue(line.substr(colon + 1)));
    }
    return size * count;
}

// A chunk that would exceed the cap is refused whole; a body of exactly cap bytes still fits.
// Returning fewer bytes than were offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->cap) {
        transfer->overCap = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

std::optional<std::string> headerIn(const HttpHeaders& headers, std::string_view name)
{
    // The first match wins when a header occurs more than once.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// Decides, at the first byte of the final answer, where its body goes.
bool decideDownloadTarget(Transfer& t)
{
    long status = 0;
    curl().easyGetinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const std::int64_t offset = t.download->resumeFrom;
    if (status == 206 && offset > 0) {
        const auto range = headerIn(t.headers, "Content-Range");
        // For an offset of 500 the value must begin with "bytes 500-"; anything else would put the
        // body at the wrong place in the file. The file has not been opened yet at this point, so
        // it stays as it was.
        const std::string expected = "bytes " + std::to_string(offset) + "-";
        if (!range || !range->starts_with(expected))
            return false; // a range we did not ask for: treated as a failed answer below
        t.toFile = true;
        t.resumed = true;
        t.fileBase = offset;
    } else if (status == 200) {
        // The server sends the whole file, perhaps ignoring the range asked for, so the partial
        // content is cut away below and writing starts at 0.
        t.toFile = true;
        t.fileBase = 0;
    } else {
        return true; // an error answer: its body is collected (capped), the file is left alone
    }
    // There is no O_TRUNC because a resumed file must keep its first part. O_NOFOLLOW makes the
    // open fail when the destination itself is a symbolic link.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    t.fd = ::open(t.download->destination.c_str(), flags, 0644);
    // Cuts off whatever lies beyond the offset. A file shorter than that would be filled up with
    // zeros, so resumeFrom must not exceed the file's length.
    if (t.fd < 0 || ::ftruncate(t.fd, t.fileBase) != 0 || ::lseek(t.fd, t.fileBase, SEEK_SET) < 0) {
        std::snprintf(t.errorText, sizeof t.errorText, "%s", std::strerror(errno));
        return false;
    }
    return true;
}

size_t writeDownload(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!t->decided) {
        // Set before deciding, so that after a refusal download() sees decided without toFile and
        // can recognize an unexpected range.
        t->decided = true;
        if (!decideDownloadTarget(*t))
            return 0;
    }
    if (!t->toFile)
        return collectBody(data, size, count, user);
    size_t done = 0;
    // write() may take only part of the chunk, so the loop goes on from where it stopped, and
    // repeats a call that a signal interrupted.
    while (done < bytes) {
        const ssize_t n = ::write(t->fd, data + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::snprintf(t->errorText, sizeof t->errorText, "%s", std::strerror(errno));
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    // Counted and passed to received only once the whole chunk is written, so received sees the
    // new bytes in file order and never those from before a resume.
    t->written += static_cast<std::int64_t>(bytes);
    if (t->download->received)
        t->download->received(std::string_view(data, bytes));
    return bytes;
}

int downloadProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer.
    if (t->waker->isCancelled())
        return 1;
    if (t->download->progress && t->toFile) {
        // libcurl counts only this answer's bytes, so the offset is added to both numbers.
        // Resuming at 1000 with 500 of 4000 bytes received reports 1500 of 5000; an unknown length
        // is reported as -1.
        const std::int64_t expected = total > 0 ? t->fileBase + static_cast<std::int64_t>(total) : -1;
        t->download->progress(t->fileBase + static_cast<std::int64_t>(now), expected);
    }
    return 0;
}

int requestProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->waker->isCancelled() ? 1 : 0;
}

HttpError errorFor(CURLcode code, const Transfer& transfer)
{
    // The error buffer names the particular failure when it was filled; otherwise the general text
    // for the code is used.
    const std::string detail = transfer.errorText[0] ? transfer.errorText : curl().easyStrerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {HttpError::Kind::timedOut, "The request timed out (" + detail + ")"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return {HttpError::Kind::notConnected, detail};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return {HttpError::Kind::connectionLost, detail};
    // Arises, for example, when a download is redirected to plain http, because redirects there
    // may lead only to https.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {HttpError::Kind::insecure, detail};
    default:
        return {HttpError::Kind::other, detail};
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl().easyCleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl().slistFreeAll(list); }
};

// The host part of an address, or empty when it doesn't parse.
std::string hostOf(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(CurlLibrary::urlCleanup)> parsed(curl().url(), curl().urlCleanup);
    char* host = nullptr;
    if (!parsed || curl().urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK
        || curl().urlGet(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    // The text belongs to libcurl, so it is copied before being freed.
    std::string text = host;
    curl().free(host);
    return text;
}

// Names under ".invalid" never exist (RFC 6761): they fail at once, without a lookup, unless the
// routing sends them to another address.
void refuseInvalidNames(const std::string& url, const HttpRouting& routing)
{
    std::string host = hostOf(url);
    // A trailing dot only marks a name as fully qualified, so "api.invalid." must be treated like
    // "api.invalid".
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    const std::string suffix = ".invalid";
    // The size check keeps substr in range. As the suffix includes its dot, "notinvalid" is not
    // matched.
    const bool invalid = equalsIgnoringCase(host, "invalid")
        || (host.size() > suffix.size() && equalsIgnoringCase(host.substr(host.size() - suffix.size()), suffix));
    if (!invalid)
        return;
    const bool routed = std::any_of(routing.connectTo.begin(), routing.connectTo.end(),
        [&host](const std::string& entry) { return equalsIgnoringCase(entry.substr(0, entry.find(':')), host); });
    if (!routed)
        throw HttpError(HttpError::Kind::notConnected, "Could not resolve host: " + host);
}

// Options every transfer shares: the address rules, proxies bypassed for this machine,
// certificate checks, no signals.
void commonOptions(CURL* easy,
    const std::string& url,
    Transfer& transfer,
    std::chrono::milliseconds connectTimeout,
    const HttpRouting& routing)
{
    curl().easySetopt(easy, CURLOPT_URL, url.c_str());
    // Plain http is allowed here because checkAddress has already limited it to this machine.
    curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    // libcurl copies option strings such as the URL, but keeps this buffer and the user data by
    // pointer. Both callers declare the Transfer before the handle, so it is destroyed after it.
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, collectHeader);
    curl().easySetopt(easy, CURLOPT_HEADERDATA, &transfer);
    // Progress callbacks are off by default. They are needed even without a progress display, as
    // they also check for cancellation; each caller sets its own function.
    curl().easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl().easySetopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl().easySetopt(easy, CURLOPT_USERAGENT, "Tamblor");
    if (CURLSH* share = SharedData::handle())
        curl().easySetopt(easy, CURLOPT_SHARE, share);
    // An empty path leaves libcurl's default certificate authorities in place.
    if (!routing.caFile.empty())
        curl().easySetopt(easy, CURLOPT_CAINFO, routing.caFile.c_str());
}

// Runs the transfer on a multi handle so that a cancellation wakes it at once; the handle comes
// from the connection cache and goes back there with whatever connection it keeps open.
CURLcode
runTransfer(CURL* easy, const std::string& origin, const CancellationToken& token, const std::shared_ptr<Waker>& waker)
{
    // The origin only selects a handle; libcurl itself checks whether a connection kept in it fits
    // this transfer.
    CURLM* multi = ConnectionCache::shared().take(origin);
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl().multiAddHandle(multi, easy);
    {
        // Published before the callback is registered, so that a cancellation arriving through it
        // can already wake the poll.
        std::lock_guard lock(waker->mutex);
        waker->multi = multi;
    }
    CancellationRegistration registration;
    if (token.canBeCancelled())
        registration = token.onCancel([waker] { waker->cancel(); });

    CURLcode result = CURLE_OK;
    int running = 1;
    while (true) {
        const CURLMcode mc = curl().multiPerform(multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Catches a cancellation that came during multiPerform. One that comes after this check
        // still ends the wait below at once, because a wake-up stays pending until the next poll.
        if (waker->isCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The handle runs a single transfer, so the one finished message carries its result.
            while (CURLMsg* message = curl().multiInfoRead(multi, &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        // Sleeps until there is socket activity, a libcurl timer is due or a wake-up arrives, and
        // for one second at most.
        curl().multiPoll(multi, nullptr, 0, 1000, nullptr);
    }
    registration.reset();
    {
        // The pointer must be cleared before the handle is parked; otherwise a late cancellation
        // could wake it while another transfer is using it.
        std::lock_guard lock(waker->mutex);
        waker->multi = nullptr;
    }
    // Detached first, so that the parked handle holds no transfer. The open connection stays
    // behind in the multi handle's cache.
    curl().multiRemoveHandle(multi, easy);
    ConnectionCache::shared().put(origin, multi);
    return result;
}

// "scheme://host:port" of an address that checkAddress accepted.
std::string originOf(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(CurlLibrary::urlCleanup)> parsed(curl().url(), curl().urlCleanup);
    if (!parsed || curl().urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return url;
    std::string origin;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the address has none, so an https address
    // gets the same key with or without ":443".
    for (const auto& [part, flags, separator] : {std::tuple{CURLUPART_SCHEME, 0u, ""},
             std::tuple{CURLUPART_HOST, 0u, "://"}, std::tuple{CURLUPART_PORT, unsigned(CURLU_DEFAULT_PORT), ":"}}) {
        char* value = nullptr;
        curl().urlGet(parsed.get(), part, &value, flags);
        origin += separator;
        origin += value ? value : "";
        curl().free(value);
    }
    return origin;
}

bool isLoopbackHost(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

HeaderList listOf(const std::vector<std::string>& lines)
{
    // Appending returns the head of the list, which is taken into ownership again each time. No
    // lines give a null list, which leaves the option unset.
    HeaderList list;
    for (const std::string& line : lines)
        list.reset(curl().slistAppend(list.release(), line.c_str()));
    return list;
}

// Checks the token and the address, then makes a handle with the shared options.
EasyHandle startTransfer(const std::string& url,
    const CancellationToken& token,
    Transfer& transfer,
    std::chrono::milliseconds connectTimeout,
    const HttpRouting& routing)
{
    token.throwIfCancelled();
    // Comes before originOf, which expects an address that has passed this check.
    HttpClient::checkAddress(url);
    refuseInvalidNames(url, routing);
    EasyHandle easy(curl().easyInit());
    if (!easy)
        throw HttpError(HttpError::Kind::other, "Couldn't start a transfer");
    transfer.waker = std::make_shared<Waker>();
    transfer.origin = originOf(url);
    commonOptions(easy.get(), url, transfer, connectTimeout, routing);
    return easy;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    return headerIn(headers, name);
}

// Accepts https to any host and http only to this machine, and throws for the rest. An address
// without a scheme already fails to parse, because no default scheme is allowed.
void HttpClient::checkAddress(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(CurlLibrary::urlCleanup)> parsed(curl().url(), curl().urlCleanup);
    if (!parsed || curl().urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw HttpError(HttpError::Kind::insecure, "Not a valid address: " + url);
    char* scheme = nullptr;
    char* host = nullptr;
    curl().urlGet(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl().urlGet(parsed.get(), CURLUPART_HOST, &host, 0);
    const std::string schemeText = scheme ? scheme : "";
    const std::string hostText = host ? host : "";
    curl().free(scheme);
    curl().free(host);
    if (equalsIgnoringCase(schemeText, "https"))
        return;
    if (equalsIgnoringCase(schemeText, "http") && isLoopbackHost(hostText))
        return;
    throw HttpError(HttpError::Kind::insecure, "Refusing an unencrypted connection to " + hostText);
}

HttpResponse HttpClient::perform(const HttpRequest& request, const CancellationToken& token)
{
    Transfer transfer;
    transfer.cap = request.maxResponseBytes;
    const auto easy = startTransfer(request.url, token, transfer, request.connectTimeout, request.routing);
    // libcurl keeps a pointer to a list rather than a copy, so this one and the headers must live
    // until the transfer has ended.
    const HeaderList connectTo = listOf(request.routing.connectTo);
    curl().easySetopt(easy.get(), CURLOPT_CONNECT_TO, connectTo.get());
    // A redirect is returned to the caller as the answer, so no address is contacted that
    // checkAddress hasn't seen.
    curl().easySetopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl().easySetopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl().easySetopt(easy.get(), CURLOPT_WRITEFUNCTION, collectBody);
    curl().easySetopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    curl().easySetopt(easy.get(), CURLOPT_XFERINFOFUNCTION, requestProgress);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader
        = [&headers](const std::string& line) { headers.reset(curl().slistAppend(headers.release(), line.c_str())); };
    for (const auto& [name, value] : request.headers)
        addHeader(name + ": " + value);
    // An empty value removes the header that libcurl adds by itself to larger bodies, so it
    // doesn't wait for a 100 Continue before sending.
    addHeader("Expect:");
    curl().easySetopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        curl().easySetopt(easy.get(), CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Setting only the method's name would leave libcurl waiting for a body that a HEAD answer
        // never has.
        curl().easySetopt(easy.get(), CURLOPT_NOBODY, 1L);
    } else {
        curl().easySetopt(easy.get(), CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // The body is not copied, so request must outlive the transfer. Its size is passed
        // separately, which lets it contain zero bytes.
        curl().easySetopt(easy.get(), CURLOPT_POSTFIELDS, request.body.data());
        curl().easySetopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = runTransfer(easy.get(), transfer.origin, token, transfer.waker);
    // The order matters: cancelling and exceeding the cap also end in a curl error, and would
    // otherwise be reported as one. An HTTP error status is no failure here; the caller gets it in
    // the response.
    if (transfer.waker->isCancelled())
        throw Cancelled();
    if (transfer.overCap)
        throw HttpError(HttpError::Kind::tooLarge, "The answer was too large");
    if (code != CURLE_OK)
        throw errorFor(code, transfer);
    HttpResponse response;
    curl().easyGetinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    response.headers = std::move(transfer.headers);
    return response;
}

void HttpClient::closeIdleConnections()
{
    // Transfers in progress are not disturbed, and their handles are parked as usual when they
    // end.
    ConnectionCache::shared().clear();
}

Task<HttpResponse> HttpClient::send(Executor& executor, HttpRequest request, CancellationToken token)
{
    // The transfer also ends when the executor shuts down, so quitting never waits for it.
    // A named job: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto job = [request = std::move(request),
                   bounded = token.combined(executor.stopping()).combined(TransferThreads::threads().stopping())] {
        // The job owns the request, and its combined token makes perform throw Cancelled when the
        // caller cancels, the executor stops or the transfer threads stop.
        return perform(request, bounded);
    };
    HttpResponse response = co_await TransferThreads::run(executor, std::move(job), token);
    co_return response;
}

HttpDownloadResult HttpClient::download(const HttpDownload& download, const CancellationToken& token)
{
    Transfer transfer;
    transfer.cap = 64 * 1024;
    transfer.download = &download;
    const auto easy = startTransfer(download.url, token, transfer, download.connectTimeout, download.routing);
    // decideDownloadTarget asks this handle for the status while the transfer is still running.
    transfer.easy = easy.get();
    const HeaderList connectTo = listOf(download.routing.connectTo);
    curl().easySetopt(easy.get(), CURLOPT_CONNECT_TO, connectTo.get());
    std::vector<std::string> headerLines;
    for (const auto& [name, value] : download.headers)
        headerLines.push_back(name + ": " + value);
    const HeaderList headers = listOf(headerLines);
    curl().easySetopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    // Zero means no limit on the whole download; the stall limit below still ends one that
    // receives nothing.
    if (download.timeout.count() > 0)
        curl().easySetopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(download.timeout.count()));
    curl().easySetopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl().easySetopt(easy.get(), CURLOPT_MAXREDIRS, 5L);
    // Holds even when the download started from http on this machine.
    curl().easySetopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl().easySetopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl().easySetopt(easy.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(download.stallTimeout.count()));
    curl().easySetopt(easy.get(), CURLOPT_WRITEFUNCTION, writeDownload);
    curl().easySetopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    curl().easySetopt(easy.get(), CURLOPT_XFERINFOFUNCTION, downloadProgress);
    // An open-ended range: 500 gives "500-", everything from byte 500 to the end.
    const std::string range = std::to_string(download.resumeFrom) + "-";
    if (download.resumeFrom > 0)
        curl().easySetopt(easy.get(), CURLOPT_RANGE, range.c_str());

    const CURLcode code = runTransfer(easy.get(), transfer.origin, token, transfer.waker);
    // Closed before anything below can throw. The file itself is left in place after a failure or
    // cancellation, so a later call can resume from what it holds.
    if (transfer.fd >= 0)
        ::close(transfer.fd);
    if (transfer.waker->isCancelled())
        throw Cancelled();

    HttpDownloadResult result;
    curl().easyGetinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    result.resumed = transfer.resumed;
    // The length of the file afterwards, not the bytes received. When the answer did not go to the
    // file, this is the unchanged starting offset.
    result.bytes = transfer.toFile ? transfer.fileBase + transfer.written : download.resumeFrom;
    if (code == CURLE_WRITE_ERROR && transfer.decided && !transfer.toFile && result.status == 206)
        return {206, false, download.resumeFrom}; // a range we did not ask for: the caller starts afresh
    // An error answer longer than the cap is no failure of the file, so it passes both checks and
    // is returned with its status.
    if (code == CURLE_WRITE_ERROR && !transfer.overCap)
        throw FileError("Couldn't write " + download.destination.string() + ": " + transfer.errorText);
    if (code != CURLE_OK && !transfer.overCap)
        throw errorFor(code, transfer);
    return result;
}

} // namespace tamblor
