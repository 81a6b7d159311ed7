#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamblor::test {

// One request as the stand-in received it.
struct StandinRequest {
    std::string method;
    std::string path; // percent-decoded
    std::string target; // the request target as sent: path and query, still encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Multipart parts by name, in arrival order: (name, content).
    std::vector<std::pair<std::string, std::string>> parts;
    // The client's port: requests with the same one came over the same connection.
    int remotePort = 0;

    std::optional<std::string> header(const std::string& name) const; // case-insensitive
    std::optional<std::string> part(const std::string& name) const;
};

// Holds the requests whose reply names it until release() (or until the server stops, or a safety
// limit of real time passes), so a test decides when the answer goes out, or that it never does.
class StandinGate final {
public:
    explicit StandinGate(std::chrono::milliseconds safetyLimit = std::chrono::seconds(30))
        : m_limit(safetyLimit)
    {
    }

    void release();
    bool isReleased() const;
    // Requests waiting at the gate right now.
    std::size_t waiting() const;
    // Blocks (real time, up to `limit`) until `count` requests wait at the gate.
    bool waitForWaiting(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Server side: waits for release, the limit, or stop() returning true.
    void pass(const std::function<bool()>& stopping);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::chrono::milliseconds m_limit;
    bool m_released = false;
    std::size_t m_waiting = 0;
};

// What the stand-in answers.
struct StandinReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long (real time, on the server's thread) before answering.
    std::chrono::milliseconds delay{0};
    // Sends the headers and this many bytes of the body, then closes the connection.
    std::optional<std::size_t> dropAfterBytes;
    // Closes the connection without any answer.
    bool dropAtOnce = false;
    // Answers only once this gate is released.
    std::shared_ptr<StandinGate> gate;

    static StandinReply with(int status, std::string body = {})
    {
        StandinReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    StandinReply& type(std::string value)
    {
        contentType = std::move(value);
        return *this;
    }
    StandinReply& header(std::string name, std::string value)
    {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    StandinReply& after(std::chrono::milliseconds wait)
    {
        delay = wait;
        return *this;
    }
    StandinReply& dropAfter(std::size_t bytes)
    {
        dropAfterBytes = bytes;
        return *this;
    }
    StandinReply& heldBy(std::shared_ptr<StandinGate> holder)
    {
        gate = std::move(holder);
        return *this;
    }
};

using StandinHandler = std::function<StandinReply(const StandinRequest&)>;

// The certificate and key (PEM files) of a stand-in that speaks HTTPS.
struct StandinTls {
    std::string certificateFile;
    std::string keyFile;
};

// A cpp-httplib server on 127.0.0.1 and a free port, serving the routes given before start().
class StandinServer final {
public:
    StandinServer();
    // Speaks HTTPS with this certificate.
    explicit StandinServer(const StandinTls& tls);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // `path` is matched exactly; method is "GET" (which answers HEAD too) or "POST". A family of paths can be given as
    // an ECMAScript regular expression over the whole decoded path ("/api/v1/models/(.+)/endpoints").
    void route(const std::string& method, const std::string& path, StandinHandler handler);
    // A fixed answer.
    void route(const std::string& method, const std::string& path, StandinReply reply);
    void start();
    void stop();

    int port() const { return m_port; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    std::vector<StandinRequest> requests() const;
    std::size_t requestCount() const;
    // Connections accepted so far, whether or not a request came on them.
    std::size_t connectionCount() const;
    // Blocks (real time, up to `limit`) until `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    explicit StandinServer(const std::optional<StandinTls>& tls);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace tamblor::test
