#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace tamblor {

// One connection to the PulseAudio (or PipeWire-Pulse) server on its own threaded main loop,
// shared by the microphone and the device list. Connects on demand and again after the server
// went away. Everything that touches the context holds a Lock.
class PulseConnection final {
public:
    explicit PulseConnection(std::string applicationName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The main loop's lock (recursive within the loop's own thread is not allowed: callbacks
    // already hold it).
    class Lock final {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseConnection& m_connection;
    };

    // Connects when not connected. Call with the Lock held. False when the server is unreachable.
    bool ensureConnected();
    // Waits (Lock held) until the operation is done or the connection fails, then drops it.
    // False when it did not complete.
    bool wait(pa_operation* operation);
    // Waits for the next signal from a callback (Lock held).
    void waitForSignal();
    // Wakes waitForSignal(); for callbacks on the loop's thread.
    void signal();

    // Whether the last connection attempt reached the server; none before the first attempt.
    // Needs no lock.
    std::optional<bool> lastKnownReachable() const;

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    // The last error of the context, as text.
    std::string lastError() const;

    // Called on the loop's thread (lock held: keep it short) for every change event of the
    // sources or the server (default source). Survives reconnection.
    void setChangeHandler(std::function<void()> handler);

private:
    bool connectIfNeeded();
    void disconnect();
    void subscribe();
    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, int type, unsigned index, void* self);

    std::string m_applicationName;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::function<void()> m_changeHandler; // guarded by the loop's lock
    std::atomic<int> m_reachable = -1; // -1 unknown, 0 no, 1 yes
};

} // namespace tamblor
