/*
 * Runs a real cpp-httplib server on a loopback port and records what clients send it. Each routed
 * request goes through Impl::serve, which copies it into a StandinRequest, adds it to a shared
 * list, calls the route's handler, and then holds, delays, cuts or sends the reply. Server threads
 * and the test's thread share the list and the stopping flag under one mutex, and one condition
 * variable wakes both those waiting for requests and delayed replies. Routes come first, then
 * start(); stop() raises the flag before it joins the listening thread.
 */
#include "standins/StandinServer.h"

#include "support/HttpClient.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace tamblor::test {
namespace {

// Carries the client's own Content-Type from the pre-routing handler to serve(), which puts it
// back and leaves this header out of the record.
constexpr const char* hiddenTypeHeader = "X-Standin-Original-Content-Type";

bool sameName(const std::string& a, const std::string& b)
{
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The parts of a multipart/form-data body: (name, content) in order.
std::vector<std::pair<std::string, std::string>> multipartParts(const StandinRequest& request)
{
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string type = request.header("Content-Type").value_or("");
    const auto at = type.find("boundary=");
    if (!type.starts_with("multipart/form-data") || at == std::string::npos)
        return parts;
    // Skips the nine characters of "boundary=": "multipart/form-data; boundary=abc" gives the
    // delimiter "--abc".
    const std::string delimiter = "--" + type.substr(at + 9);
    const std::string& body = request.body;
    std::size_t position = body.find(delimiter);
    while (position != std::string::npos) {
        // The 2 is the line break after a delimiter. The closing delimiter has "--" in that place,
        // which ends the loop.
        const std::size_t headerStart = position + delimiter.size() + 2;
        if (body.compare(position + delimiter.size(), 2, "--") == 0)
            break;
        const std::size_t headerEnd = body.find("\r\n\r\n", headerStart);
        // A search that starts at npos finds nothing, so both results can be checked together
        // afterwards. A part cut short ends the parsing, and the parts before it are kept.
        const std::size_t next = body.find("\r\n" + delimiter, headerEnd);
        if (headerEnd == std::string::npos || next == std::string::npos)
            break;
        const std::string headers = body.substr(headerStart, headerEnd - headerStart);
        const auto nameAt = headers.find("name=\"");
        const std::string name
            = nameAt == std::string::npos ? "" : headers.substr(nameAt + 6, headers.find('"', nameAt + 6) - nameAt - 6);
        parts.emplace_back(name, body.substr(headerEnd + 4, next - headerEnd - 4));
        // The line break at `next` belongs to the delimiter, not to the content. Stepping over its
        // two bytes puts `position` on the "--" again, as the loop expects.
        position = next + 2;
    }
    return parts;
}

// Hands each accepted connection to the server's usual thread pool, counting them.
class CountingQueue final : public httplib::TaskQueue {
public:
    explicit CountingQueue(std::atomic<std::size_t>& accepted)
        : m_accepted(accepted)
        , m_pool(CPPHTTPLIB_THREAD_POOL_COUNT)
    {
    }

    void enqueue(std::function<void()> fn) override
    {
        // Counted before the hand-over, so a connection is already in the count when a request on
        // it is served.
        ++m_accepted;
        m_pool.enqueue(std::move(fn));
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    std::atomic<std::size_t>& m_accepted;
    httplib::ThreadPool m_pool;
};

} // namespace

void StandinGate::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

bool StandinGate::isReleased() const
{
    std::lock_guard lock(m_mutex);
    return m_released;
}

std::size_t StandinGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool StandinGate::waitForWaiting(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Counts requests at the gate now, not those that have passed. The predicate is tested first,
    // so a count already reached returns at once; false means the limit ran out.
    return m_changed.wait_for(lock, limit, [&] { return m_waiting >= count; });
}

void StandinGate::pass(const std::function<bool()>& stopping)
{
    std::unique_lock lock(m_mutex);
    // With the gate already open the loop is skipped and the lock is held throughout, so
    // waitForWaiting() never sees such a request.
    ++m_waiting;
    m_changed.notify_all();
    const auto giveUp = std::chrono::steady_clock::now() + m_limit;
    // Short slices, so that a stopping server is noticed without a signal of its own.
    while (!m_released && std::chrono::steady_clock::now() < giveUp) {
        // stopping() takes the server's mutex, so it is called without this one and the two are
        // never held together here. A release() in that gap may miss its wake-up, but the next
        // slice ends within about 20 ms and the loop tests the flag again.
        lock.unlock();
        const bool stop = stopping();
        lock.lock();
        if (stop)
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    --m_waiting;
    m_changed.notify_all();
}

std::optional<std::string> StandinRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> StandinRequest::part(const std::string& name) const
{
    for (const auto& [key, value] : parts)
        if (key == name)
            return value;
    return std::nullopt;
}

struct StandinServer::Impl {
    explicit Impl(std::unique_ptr<httplib::Server> made)
        : owned(std::move(made))
        , server(*owned)
    {
    }
    // Must be declared before `server`, which refers to the object it owns: members are
    // initialised in declaration order.
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<StandinRequest> requests;
    std::atomic<std::size_t> connections{0};
    // Guarded by `mutex`. Once set it stays set, so later gates and delays end early too.
    bool stopping = false;

    void serve(const httplib::Request& req,
        httplib::Response& res,
        const StandinHandler& handler,
        const std::string& rawBody)
    {
        // The stand-in answers ranges itself (or deliberately ignores them).
        const_cast<httplib::Request&>(req).ranges.clear();
        StandinRequest request;
        request.method = req.method;
        request.path = req.path;
        request.target = req.target;
        for (const auto& [key, value] : req.headers) {
            if (key == hiddenTypeHeader)
                continue;
            request.headers.emplace_back(sameName(key, "Content-Type") && req.has_header(hiddenTypeHeader)
                    ? std::make_pair(key, req.get_header_value(hiddenTypeHeader))
                    : std::make_pair(key, value));
        }
        request.body = rawBody;
        // Needs the headers filled in first, because the boundary is read from the restored
        // Content-Type.
        request.parts = multipartParts(request);
        request.remotePort = req.remote_port;
        {
            // Recorded before the handler, gate and delay, so waitForRequests() can return while
            // the answer is still held back.
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        changed.notify_all();

        // Runs on a server thread without the mutex, so a handler can run for several requests at
        // once and must guard its own state.
        StandinReply reply = handler(request);
        if (reply.gate) {
            reply.gate->pass([this] {
                std::lock_guard lock(mutex);
                return stopping;
            });
        }
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // New requests signal the same condition, but only the stopping flag cuts the delay
            // short. The delay starts after the gate has let the request through.
            changed.wait_for(lock, reply.delay, [this] { return stopping; });
        }
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers)
            res.set_header(key, value);
        if (reply.dropAtOnce || reply.dropAfterBytes) {
            // With a body of 10 bytes and dropAfterBytes of 4, a length of 10 is announced and 4
            // bytes are sent. A larger limit is cut to the body's size.
            const std::size_t keep = reply.dropAtOnce ? 0 : std::min(*reply.dropAfterBytes, reply.body.size());
            // The provider runs after serve() has returned, so it shares ownership of the body
            // instead of pointing into `reply`.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(
                body->size(), reply.contentType, [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset < keep)
                        sink.write(body->data() + offset, keep - offset);
                    return false; // ends the connection mid-answer
                });
            return;
        }
        res.set_content(reply.body, reply.contentType.c_str());
    }
};

StandinServer::StandinServer()
    : StandinServer(std::optional<StandinTls>())
{
}

StandinServer::StandinServer(const StandinTls& tls)
    : StandinServer(std::optional<StandinTls>(tls))
{
}

StandinServer::StandinServer(const std::optional<StandinTls>& tls)
    : m_impl(std::make_unique<Impl>(tls
            ? std::make_unique<httplib::SSLServer>(tls->certificateFile.c_str(), tls->keyFile.c_str())
            : std::make_unique<httplib::Server>()))
{
    m_impl->server.set_keep_alive_max_count(100);
    // The server takes ownership of the queue. The raw pointer stays valid because Impl owns the
    // server.
    m_impl->server.new_task_queue = [impl = m_impl.get()] { return new CountingQueue(impl->connections); };
    // cpp-httplib parses multipart bodies itself and keeps no raw copy; hiding the type keeps the
    // body byte for byte as it was sent (the parts are split again in multipartParts()).
    m_impl->server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.is_multipart_form_data()) {
            auto& request = const_cast<httplib::Request&>(req);
            const std::string type = request.get_header_value("Content-Type");
            // The header map allows duplicates, so the old type has to be erased before the new
            // one goes in.
            request.headers.erase("Content-Type");
            request.headers.emplace("Content-Type", "application/octet-stream");
            request.headers.emplace(hiddenTypeHeader, type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

StandinServer::~StandinServer()
{
    stop();
}

void StandinServer::route(const std::string& method, const std::string& path, StandinHandler handler)
{
    // A method other than "POST" is registered as GET.
    Impl* impl = m_impl.get();
    auto serve = [impl, handler = std::move(handler)](
                     const httplib::Request& req, httplib::Response& res) { impl->serve(req, res, handler, req.body); };
    if (method == "POST")
        m_impl->server.Post(path, serve);
    else
        m_impl->server.Get(path, serve);
}

void StandinServer::route(const std::string& method, const std::string& path, StandinReply reply)
{
    // The reply is copied for each request, as serve() may move the body out of its copy. A gate
    // is shared by all the copies, so one release() lets them all go.
    route(method, path, [reply](const StandinRequest&) { return reply; });
}

void StandinServer::start()
{
    // Binding before the thread starts makes the port known here. The loop then waits for the
    // server to run, because the library's stop() has no effect on one that isn't running yet.
    m_port = m_impl->server.bind_to_any_port("127.0.0.1");
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
    while (!m_impl->server.is_running())
        std::this_thread::yield();
}

void StandinServer::stop()
{
    // Covers a server never started and a second call, such as the destructor's after an explicit
    // stop().
    if (!m_impl->thread.joinable())
        return;
    // A connection the client keeps for reuse would hold a server thread for its keep-alive
    // time: close them, so the server stops at once.
    HttpClient::closeIdleConnections();
    {
        // Set before the join, which waits for requests in progress: otherwise a delayed reply
        // would hold it for its full delay.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    m_impl->server.stop();
    m_impl->thread.join();
}

std::string StandinServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<StandinRequest> StandinServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::size_t StandinServer::requestCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests.size();
}

std::size_t StandinServer::connectionCount() const
{
    return m_impl->connections;
}

bool StandinServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_impl->mutex);
    // Requests that arrived before the call count as well.
    return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->requests.size() >= count; });
}

} // namespace tamblor::test
