#pragma once

#include "support/Scheduler.h"

#include <memory>

class QObject;
class QTimer;

namespace tamblor {

// The application's scheduler: the Qt main loop of the thread that creates it.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    void post(std::function<void()> fn) override;
    TimerId schedule(Duration after, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    TimePoint now() const override { return Clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    bool isMainThread() const override;

private:
    struct Timers;
    void startStep(QTimer* timer, TimePoint due) const;
    QObject* m_context;
    std::unique_ptr<Timers> m_timers;
};

} // namespace tamblor
