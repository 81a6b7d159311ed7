#pragma once

#include "cleanup/ApiHosts.h"

namespace tamblor {

class Executor;
class OnDeviceModel;
class Scheduler;

// What every language-model request is made with besides its settings: the main thread's
// scheduler (deadlines and the hedge run on its clock), the shared worker pool (transfers and
// the on-device model), the on-device model and the service addresses. Made once by the app shell
// (or a test) and outliving every request.
struct CleanupRuntime {
    Scheduler& scheduler;
    Executor& pool;
    OnDeviceModel& onDevice;
    ApiHosts hosts;
};

} // namespace tamblor
