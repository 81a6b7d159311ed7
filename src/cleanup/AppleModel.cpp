/*
 * Turns the on-device model's availability into text for the user, loads the model early and runs
 * single requests on the worker pool. Availability is read from the model on each call and kept
 * nowhere. Only an unsupported system stops a request up front; in the other states the outcome is
 * left to the model's own call.
 */
#include "cleanup/AppleModel.h"

#include "cleanup/CleanupRuntime.h"

#include "platform/OnDeviceModel.h"
#include "support/Executor.h"

namespace tamblor::AppleModel {

std::optional<std::string> unavailableReason(const OnDeviceModel& model)
{
    switch (model.availability()) {
    case OnDeviceModel::Availability::available:
        return std::nullopt;
    case OnDeviceModel::Availability::unsupportedSystem:
        return model.unsupportedReason();
    case OnDeviceModel::Availability::deviceNotEligible:
        return "This computer doesn't support Apple Intelligence";
    case OnDeviceModel::Availability::notEnabled:
        return "Turn on Apple Intelligence in System Settings";
    case OnDeviceModel::Availability::modelNotReady:
        return "Apple Intelligence is still downloading its model";
    case OnDeviceModel::Availability::otherReason:
        break;
    }
    return "Apple Intelligence isn't available";
}

void prewarm(OnDeviceModel& model)
{
    if (!unavailableReason(model))
        model.prewarm();
}

Task<std::string>
complete(CleanupRuntime& runtime, std::string system, std::string user, int maxTokens, CancellationToken token)
{
    OnDeviceModel& model = runtime.onDevice;
    if (model.availability() == OnDeviceModel::Availability::unsupportedSystem) {
        const std::string reason = model.unsupportedReason();
        // The model's reason can be empty, and the error still needs a text.
        throw AppleModelError(reason.empty() ? "Apple Intelligence isn't available" : reason);
    }
    // A named job: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto job = [&model, system = std::move(system), user = std::move(user), maxTokens] {
        return model.respond(system, user, maxTokens);
    };
    // The job owns its prompts, because the model may still be reading them after a cancellation.
    // The model is held by reference and must outlive the job.
    std::string text = co_await runtime.pool.run(std::move(job), token);
    co_return text;
}

} // namespace tamblor::AppleModel
