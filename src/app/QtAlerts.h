#pragma once

#include "app/Alerts.h"

namespace tamblor {

class Scheduler;

// Alerts as small Qt dialogs of their own (the buttons in the given order, the first the
// default), opened without a nested event loop.
class QtAlerts final : public Alerts {
public:
    explicit QtAlerts(Scheduler& scheduler);

    Task<std::size_t> show(Alert alert, CancellationToken token) override;

private:
    Scheduler& m_scheduler;
};

} // namespace tamblor
