#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tamblor {

// The per-user registry of the running copy of the program: at most one copy is registered at a time,
// and a copy that starts can reach the registered one to ask it to quit.
class InstanceRegistry {
public:
    // The registered copy as the registry saw it.
    struct Peer {
        int pid = 0;
        std::uint32_t uid = 0;
        std::string version; // as the copy announced it; "?" when it did not
    };

    virtual ~InstanceRegistry() = default;

    // False when there is no private place for the registry: the single-instance step is skipped.
    virtual bool isAvailable() const = 0;
    // Registers this process when no copy is registered. From then on a quit request calls the quit
    // handler (on a thread of the registry: post it to the main thread).
    virtual bool tryRegister() = 0;
    // Registers this process in the background as soon as the registered copy is gone.
    virtual void registerWhenFree() = 0;
    // Gives up this process's registration (or its wait for one), so that another copy can take it
    // (an update's new copy); tryRegister() and registerWhenFree() take it again.
    virtual void unregister() = 0;
    // Asks the registered copy (never this process) to quit; nothing when no copy could be reached.
    // It never waits long for the copy: a copy that does not introduce itself within a quarter of a
    // second (stopped, say) is still asked, with the version "?". As it may wait that long, call it
    // off the main thread. beforeAsking, when given, sees the copy before the request goes out (it may
    // quit at once).
    virtual std::optional<Peer> askRegisteredToQuit(const std::function<void(const Peer&)>& beforeAsking = {}) = 0;
    virtual void setQuitHandler(std::function<void()> handler) = 0;
};

} // namespace tamblor
