#include "platform/linux/UnixInstanceRegistry.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tamblor {

namespace {

using Clock = std::chrono::steady_clock;

// How long either side waits for the other's line: the whole line, not each byte.
constexpr auto replyTimeLimit = std::chrono::milliseconds(250);

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::optional<ucred> peerOf(int socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials;
}

// One line of at most 200 bytes, received before the deadline.
std::optional<std::string> readLine(int socket, Clock::time_point deadline)
{
    std::string line;
    while (line.size() < 200) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{socket, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        char c = 0;
        const ssize_t count = ::read(socket, &c, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

void writeAll(int socket, std::string_view text)
{
    while (!text.empty()) {
        // Never waits: the line is short, and a peer that does not read gets what fits.
        const ssize_t count = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

} // namespace

UnixInstanceRegistry::UnixInstanceRegistry(std::filesystem::path folder, std::string version)
    : m_folder(std::move(folder))
    , m_version(std::move(version))
{
    if (m_folder.empty() || !prepareFolder())
        return;
    try {
        m_wake = std::make_unique<WakeSignal>();
        m_available = true;
    } catch (const WakeSignalError&) {
        // Without a way to stop the serving thread the registry is not used.
    }
}

std::filesystem::path UnixInstanceRegistry::defaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    return std::filesystem::path(runtime) / "tamblor";
}

UnixInstanceRegistry::~UnixInstanceRegistry()
{
    release();
}

void UnixInstanceRegistry::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_wake)
        m_wake->notify();
    if (m_thread.joinable())
        m_thread.join();
    // The socket goes before the lock: once the lock is free, the path may be another copy's.
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink((m_folder / "instance.sock").c_str());
        m_listener = -1;
    }
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

void UnixInstanceRegistry::unregister()
{
    release();
    if (m_wake)
        m_wake->drain();
    std::lock_guard lock(m_mutex);
    m_stop = false;
}

// The folder must be ours alone: a real folder (not a link), owned by us, no access for others.
bool UnixInstanceRegistry::prepareFolder()
{
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(m_folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

bool UnixInstanceRegistry::isAvailable() const
{
    return m_available;
}

void UnixInstanceRegistry::setQuitHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_quitHandler = std::move(handler);
}

bool UnixInstanceRegistry::lock()
{
    if (m_lock < 0)
        m_lock = ::open((m_folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0;
}

bool UnixInstanceRegistry::tryRegister()
{
    if (!m_available || m_thread.joinable())
        return false;
    if (!lock())
        return false;
    listen();
    m_thread = std::thread([this] { serve(); });
    return true;
}

void UnixInstanceRegistry::registerWhenFree()
{
    if (!m_available || m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        std::unique_lock guard(m_mutex);
        while (!m_stop) {
            guard.unlock();
            const bool locked = lock();
            guard.lock();
            if (locked)
                break;
            m_stopped.wait_for(guard, std::chrono::milliseconds(100), [this] { return m_stop.load(); });
        }
        if (m_stop)
            return;
        guard.unlock();
        listen();
        serve();
    });
}

void UnixInstanceRegistry::listen()
{
    const auto path = m_folder / "instance.sock";
    const auto address = addressOf(path);
    ::unlink(path.c_str()); // left behind by a copy that crashed; we hold the lock now
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return;
    if (!address || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0
        || ::listen(m_listener, 8) != 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

void UnixInstanceRegistry::serve()
{
    while (m_listener >= 0 && !m_stop) {
        pollfd ready[2] = {{m_listener, POLLIN, 0}, {m_wake->fd(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents != 0 || m_stop)
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void UnixInstanceRegistry::answer(int client)
{
    const auto peer = peerOf(client);
    if (!peer || peer->uid != ::getuid())
        return;
    writeAll(client, "tamblor " + m_version + "\n");
    const auto request = readLine(client, Clock::now() + replyTimeLimit);
    if (request != "quit")
        return;
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_quitHandler;
    }
    if (handler)
        handler();
}

std::optional<InstanceRegistry::Peer> UnixInstanceRegistry::askRegisteredToQuit(
    const std::function<void(const Peer&)>& beforeAsking)
{
    if (!m_available)
        return std::nullopt;
    const auto address = addressOf(m_folder / "instance.sock");
    if (!address)
        return std::nullopt;
    // Nothing here blocks: a copy that is stopped (Ctrl+Z, a debugger, a frozen cgroup) never accepts,
    // and once its queue is full a blocking connect would wait for ever.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return std::nullopt;
    std::optional<Peer> result;
    // A local connection is made at once or refused at once (EAGAIN: the copy's queue is full).
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
        // The peer's credentials are those of the listening process, known without its help.
        const auto peer = peerOf(socket);
        if (peer && peer->uid == ::getuid() && peer->pid != ::getpid()) {
            const auto hello = readLine(socket, Clock::now() + replyTimeLimit);
            std::string version = "?";
            if (hello && hello->starts_with("tamblor ") && hello->size() > 8)
                version = hello->substr(8);
            result = Peer{static_cast<int>(peer->pid), static_cast<std::uint32_t>(peer->uid), version};
            if (beforeAsking)
                beforeAsking(*result);
            // A stopped copy finds the request waiting when it runs again.
            writeAll(socket, "quit\n");
        }
    }
    ::close(socket);
    return result;
}

} // namespace tamblor
