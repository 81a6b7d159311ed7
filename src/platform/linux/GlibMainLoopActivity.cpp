#include "platform/linux/GlibMainLoopActivity.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

#include <pthread.h>

namespace tamblor {
namespace {

// The one poll function in place: its state is the process's, touched on the loop's thread only.
GPollFunc glibPoll = nullptr;
pthread_t loopThread;

MainLoopActivity::Observer& observing()
{
    static MainLoopActivity::Observer observer;
    return observer;
}

gint pollReporting(GPollFD* fds, guint count, gint timeout)
{
    // A poll that returns at once is no wait; another thread iterating the context is not the loop.
    const bool reported = timeout != 0 && pthread_equal(pthread_self(), loopThread) && observing();
    if (reported)
        observing()(true);
    const gint ready = glibPoll(fds, count, timeout);
    if (reported && observing())
        observing()(false);
    return ready;
}

bool loopRunsOnGlib()
{
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib") && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

GlibMainLoopActivity::GlibMainLoopActivity() = default;

GlibMainLoopActivity::~GlibMainLoopActivity()
{
    observe({});
}

bool GlibMainLoopActivity::observe(Observer observer)
{
    GMainContext* context = g_main_context_default();
    if (!observer) {
        if (glibPoll) {
            g_main_context_set_poll_func(context, glibPoll);
            glibPoll = nullptr;
        }
        observing() = nullptr;
        return true;
    }
    if (!loopRunsOnGlib())
        return false;
    if (!glibPoll) {
        glibPoll = g_main_context_get_poll_func(context);
        loopThread = pthread_self();
        g_main_context_set_poll_func(context, pollReporting);
    }
    observing() = std::move(observer);
    return true;
}

} // namespace tamblor
