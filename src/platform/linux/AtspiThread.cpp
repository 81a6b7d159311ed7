#include "platform/linux/AtspiThread.h"

#include "platform/Accessibility.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace tamblor {
namespace {

constexpr int timeoutMs = static_cast<int>(Accessibility::messagingTimeout.count());

// Runs fn on the context's thread, or at once when the calling thread owns the context.
void invoke(GMainContext* context, std::function<void()> fn)
{
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace

AtspiThread::AtspiThread(std::chrono::milliseconds callLimit)
    : m_callLimit(callLimit)
    , m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
{
    m_thread = std::thread([this] { run(); });
}

AtspiThread::~AtspiThread()
{
    stop();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void AtspiThread::stop()
{
    std::call_once(m_stopOnce, [this] {
        {
            std::lock_guard lock(m_startMutex);
            m_stopped = true;
        }
        m_startAnswered.notify_all();
        if (!m_thread.joinable())
            return;
        if (onThread()) {
            m_thread.detach(); // only when the last owner lets go from a question: the loop ends by itself
            g_main_loop_quit(m_loop);
            return;
        }
        // Through the context, so that a quit asked before the loop runs is not lost.
        invoke(m_context, [this] { g_main_loop_quit(m_loop); });
        m_thread.join();
        // Questions still queued find no connection and end at once; releases run here, now
        // that no other thread uses libatspi. Nothing queued keeps this object alive.
        g_main_context_acquire(m_context);
        while (g_main_context_iteration(m_context, FALSE)) {}
        g_main_context_release(m_context);
    });
}

void AtspiThread::post(std::function<void()> fn)
{
    // After the stop, objects still held elsewhere are left to the end of the process.
    if (m_stopped)
        return;
    invoke(m_context, std::move(fn));
}

bool AtspiThread::waitUntilConnected(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_startMutex);
    m_startAnswered.wait_for(lock, limit, [this] { return m_startDone || m_stopped; });
    return m_connected;
}

bool AtspiThread::timeIsUp() const
{
    return Clock::now() >= m_deadline;
}

void AtspiThread::adopt(AtspiAccessible* object)
{
    if (!object)
        return;
    AtspiApplication* application = ATSPI_OBJECT(object)->app;
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!application || !application->bus || !bus || application->bus == bus)
        return;
    // The application's own connection is dispatched by the default context on the main thread:
    // its replies would wait for the main loop, and libatspi's GLib glue would run on two
    // threads at once. Moving the connection to this context from here races with that glue,
    // so the application is asked over the accessibility bus again, as Qt applications always
    // are, and its own connection is closed on the main thread, the one thread that uses it.
    DBusConnection* direct = application->bus;
    application->bus = dbus_connection_ref(bus);
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* connection = static_cast<DBusConnection*>(data);
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            return G_SOURCE_REMOVE;
        },
        direct);
}

void AtspiThread::onFocus(AtspiEvent* event, void* data)
{
    auto* self = static_cast<AtspiThread*>(data);
    if (!event->source || event->detail1 == 0)
        return;
    if (self->m_tracked)
        g_object_unref(self->m_tracked);
    self->m_tracked = static_cast<AtspiAccessible*>(g_object_ref(event->source));
}

void AtspiThread::setWalkedFocus(AtspiAccessible* object)
{
    if (object)
        g_object_ref(object);
    if (m_walkedFocus)
        g_object_unref(m_walkedFocus);
    m_walkedFocus = object;
}

void AtspiThread::run()
{
    g_main_context_push_thread_default(m_context);
    const int init = atspi_init();
    if (init == 0 || init == 1) {
        atspi_set_main_context(m_context);
        atspi_set_timeout(timeoutMs, timeoutMs);
        m_listener = atspi_event_listener_new(onFocus, this, nullptr);
        atspi_event_listener_register(m_listener, "object:state-changed:focused", nullptr);
        m_connected = true;
    }
    {
        std::lock_guard lock(m_startMutex);
        m_startDone = true;
    }
    m_startAnswered.notify_all();
    g_main_loop_run(m_loop);
    m_connected = false;
    if (m_tracked)
        g_object_unref(m_tracked);
    m_tracked = nullptr;
    setWalkedFocus(nullptr);
    if (m_listener) {
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
        g_object_unref(m_listener);
        m_listener = nullptr;
    }
    g_main_context_pop_thread_default(m_context);
}

} // namespace tamblor
