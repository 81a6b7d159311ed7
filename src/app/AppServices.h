#pragma once

#include "app/ReadableWatch.h"
#include "cleanup/ApiHosts.h"
#include "platform/Calendar.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechPlaces.h"

#include <functional>

namespace tamblor {

class Alerts;
class AudioDeviceQuery;
class AudioInput;
class Executor;
class GlobalHotKey;
class InstanceRegistry;
class KeyEvents;
class Processes;
class Scheduler;
class SecretStore;
class StatusItem;
class UserDefaults;

// What the application object is built with: the platform services (the Linux ones in the
// program, simulated ones in tests), the shared worker pool and the places and addresses of the
// outside world. Everything given must outlive the application object.
struct AppServices {
    Scheduler& scheduler;
    Executor& pool;
    UserDefaults& defaults;
    SecretStore& secrets;
    InstanceRegistry& registry;
    Processes& processes;
    KeyEvents& keyEvents;
    GlobalHotKey& globalHotKeys;
    AudioInput& microphone;
    AudioDeviceQuery& audioDevices;
    Alerts& alerts;
    StatusItem& statusItem;
    WatchReadable watchReadable;
    Calendar calendar;
    SpeechPlaces speechPlaces;
    ModelHost modelHost;
    ApiHosts apiHosts;
    // Starts the main-thread watchdog; unset in tests.
    std::function<void()> startWatchdog;
    // Whether the desktop's accessibility service is on, switching it on when it is not. Blocks
    // on the session bus: called off the main thread.
    std::function<bool()> switchOnAccessibility;
};

} // namespace tamblor
