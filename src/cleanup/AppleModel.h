#pragma once

#include "support/Cancellation.h"
#include "support/Error.h"
#include "support/Task.h"

#include <optional>
#include <string>

namespace tamblor {

class OnDeviceModel;
struct CleanupRuntime;

// The system's on-device language model as the cleaner uses it. On Linux it is never available.
namespace AppleModel {

// The model can't be used; the description is the reason.
class AppleModelError final : public Error {
public:
    using Error::Error;
};

// None when the model can be used now; otherwise why not. Asked afresh on every call.
std::optional<std::string> unavailableReason(const OnDeviceModel& model);
// Loads the model ahead of a request when it can be used; otherwise does nothing.
void prewarm(OnDeviceModel& model);
// One answer on the worker pool. Throws AppleModelError when the system has no such model, the
// model's own errors, and Cancelled (at once; the model's late answer is dropped).
Task<std::string>
complete(CleanupRuntime& runtime, std::string system, std::string user, int maxTokens, CancellationToken token = {});

} // namespace AppleModel
} // namespace tamblor
