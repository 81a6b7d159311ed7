#pragma once

#include "app/ServiceAddresses.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/UnavailableOnDeviceModel.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"

#include <memory>

namespace tamblor {

// What every run of the program starts with, a command-line mode or the tray application: the
// scheduler on Qt's main loop (made after the Qt application), background jobs' failures logged,
// the worker pool, and the services both use. The pool is shut down by its owner before this goes.
struct ProgramBase {
    QtScheduler scheduler;
    WorkerPool pool;
    LibsecretStore secrets;
    std::shared_ptr<PulseConnection> pulse;
    PulseAudioInput microphone;
    PulseAudioDevices audioDevices;
    WhisperLiveAnalyzer speechAnalyzer;
    UnavailableOnDeviceModel onDeviceModel;
    const ServiceAddresses addresses;

    ProgramBase();
    ~ProgramBase();
    ProgramBase(const ProgramBase&) = delete;
    ProgramBase& operator=(const ProgramBase&) = delete;
};

} // namespace tamblor
