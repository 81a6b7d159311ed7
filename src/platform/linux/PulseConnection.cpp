/*
 * Keeps one PulseAudio context alive on a threaded main loop and turns its asynchronous calls into
 * blocking ones. A caller takes a Lock and calls ensureConnected(), which reuses a ready context
 * or builds a new one. It then starts operations and sleeps in waitForSignal() until a callback on
 * the loop's thread calls signal(). The change handler is stored here rather than in the context,
 * so each new context can be subscribed again.
 */
#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace tamblor {
namespace {

// From these two states a context never becomes ready again, so waiting any longer would not end.
bool isFinal(pa_context_state_t state)
{
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

} // namespace

// If the loop can't be created or started, m_mainloop stays null: Lock then does nothing and
// ensureConnected() returns false.
PulseConnection::PulseConnection(std::string applicationName)
    : m_applicationName(std::move(applicationName))
    , m_mainloop(pa_threaded_mainloop_new())
{
    if (m_mainloop && pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
    }
}

PulseConnection::~PulseConnection()
{
    if (!m_mainloop)
        return;
    {
        // The lock must be released before the loop is stopped: stopping joins the loop's thread,
        // which may need the lock to finish.
        Lock lock(*this);
        disconnect();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

PulseConnection::Lock::Lock(PulseConnection& connection)
    : m_connection(connection)
{
    if (m_connection.m_mainloop)
        pa_threaded_mainloop_lock(m_connection.m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    if (m_connection.m_mainloop)
        pa_threaded_mainloop_unlock(m_connection.m_mainloop);
}

void PulseConnection::onContextState(pa_context*, void* self)
{
    static_cast<PulseConnection*>(self)->signal();
}

std::optional<bool> PulseConnection::lastKnownReachable() const
{
    const int reachable = m_reachable.load();
    return reachable < 0 ? std::nullopt : std::optional(reachable == 1);
}

// Records the outcome of each attempt in an atomic, which is why lastKnownReachable() can answer
// without the lock.
bool PulseConnection::ensureConnected()
{
    const bool connected = connectIfNeeded();
    m_reachable = connected ? 1 : 0;
    return connected;
}

bool PulseConnection::connectIfNeeded()
{
    if (!m_mainloop)
        return false;
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    // Drops a context that failed or ended; a new one has to be made, as a context can't be
    // connected twice.
    disconnect();

    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_applicationName.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "tamblor");
    m_context
        = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), m_applicationName.c_str(), properties);
    pa_proplist_free(properties);
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseConnection::onContextState, this);
    // The flag keeps the client library from starting a server itself when none is running.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnect();
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (isFinal(state)) {
            disconnect();
            return false;
        }
        waitForSignal();
    }
    subscribe();
    return true;
}

void PulseConnection::disconnect()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

// Takes over the caller's reference to the operation. A null operation, which PulseAudio returns
// when a request can't be sent, counts as not completed. Cancelling also keeps the operation's
// callback from running later, so its data may live on the caller's stack.
bool PulseConnection::wait(pa_operation* operation)
{
    if (!operation)
        return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!m_context || isFinal(pa_context_get_state(m_context))) {
            pa_operation_cancel(operation);
            break;
        }
        waitForSignal();
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

// The lock is released during the wait and held again on return. A wake-up doesn't say what
// changed, so callers check their state again in a loop. Calling this on the loop's own thread
// would block the loop.
void PulseConnection::waitForSignal()
{
    pa_threaded_mainloop_wait(m_mainloop);
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

// After a failed ensureConnected() the context is gone, so the fixed text is what callers get.
std::string PulseConnection::lastError() const
{
    if (!m_context)
        return "The sound server is not reachable";
    return pa_strerror(pa_context_errno(m_context));
}

void PulseConnection::setChangeHandler(std::function<void()> handler)
{
    Lock lock(*this);
    m_changeHandler = std::move(handler);
    // A context that is already ready skips the subscribe() in connectIfNeeded(), so the new
    // handler needs this one.
    if (m_changeHandler && ensureConnected())
        subscribe();
}

void PulseConnection::subscribe()
{
    if (!m_changeHandler || !m_context)
        return;
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self) {
            onSubscription(context, static_cast<int>(type), index, self);
        },
        this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    // The reply isn't waited for; the unref only gives up our reference and the request still
    // runs.
    if (pa_operation* operation = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
}

void PulseConnection::onSubscription(pa_context*, int, unsigned, void* self)
{
    auto* connection = static_cast<PulseConnection*>(self);
    // Setting an empty handler doesn't end the subscription, so events can still arrive with
    // nothing to call.
    if (connection->m_changeHandler)
        connection->m_changeHandler();
}

} // namespace tamblor
