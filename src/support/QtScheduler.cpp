#include "support/QtScheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace tamblor {

struct QtScheduler::Timers {
    std::unordered_map<TimerId, QTimer*> active;
    TimerId next = 1;
};

QtScheduler::QtScheduler()
    : m_context(new QObject)
    , m_timers(std::make_unique<Timers>())
{
}

QtScheduler::~QtScheduler()
{
    for (auto& [id, timer] : m_timers->active)
        delete timer;
    delete m_context;
}

void QtScheduler::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

Scheduler::TimerId QtScheduler::schedule(Duration after, std::function<void()> fn)
{
    TimerId id = m_timers->next++;
    auto* timer = new QTimer(m_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const TimePoint due = now() + std::max(after, Duration::zero());
    QObject::connect(timer, &QTimer::timeout, m_context, [this, id, due, fn = std::move(fn)] {
        auto it = m_timers->active.find(id);
        if (it == m_timers->active.end())
            return;
        if (now() < due) {
            // A long timer runs in steps that QTimer can hold.
            startStep(it->second, due);
            return;
        }
        it->second->deleteLater();
        m_timers->active.erase(it);
        fn();
    });
    m_timers->active.emplace(id, timer);
    startStep(timer, due);
    return id;
}

void QtScheduler::startStep(QTimer* timer, TimePoint due) const
{
    // QTimer keeps its interval in an int of milliseconds (about 24.8 days); longer waits would wrap.
    constexpr auto longestStep = std::chrono::milliseconds(std::numeric_limits<int>::max() / 2);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now());
    timer->start(std::clamp(left, std::chrono::milliseconds(0), longestStep));
}

void QtScheduler::cancelTimer(TimerId id)
{
    auto it = m_timers->active.find(id);
    if (it == m_timers->active.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers->active.erase(it);
}

bool QtScheduler::isMainThread() const
{
    return QThread::currentThread() == m_context->thread();
}

} // namespace tamblor
