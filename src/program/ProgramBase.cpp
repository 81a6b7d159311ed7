/*
 * Builds the services shared by every kind of run, in the order the struct declares them, and
 * sends exceptions that tasks leave unhandled to the log.
 */
#include "program/ProgramBase.h"

#include "recognition/SpeechPlaces.h"
#include "settings/Log.h"
#include "support/Task.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

namespace tamblor {

// hardware_concurrency() may give 0 when it can't tell: the clamp makes that 2 workers, and 16
// cores give 4.
ProgramBase::ProgramBase()
    : pool(&scheduler, std::clamp(std::thread::hardware_concurrency(), 2U, 4U), "tamblor.pool")
    , pulse(std::make_shared<PulseConnection>("Tamblor"))
    , microphone(pulse)
    , audioDevices(pulse)
    , speechAnalyzer(SpeechPlaces::forThisProcess())
    , addresses(ServiceAddresses::fromEnvironment())
{
    setUnhandledTaskExceptionHandler([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            Log::error(std::string("A background job failed: ") + failure.what());
        } catch (...) {
            Log::error("A background job failed");
        }
    });
}

ProgramBase::~ProgramBase() = default;

} // namespace tamblor
