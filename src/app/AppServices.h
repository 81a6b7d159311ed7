#pragma once

#include "app/ReadableWatch.h"
#include "cleanup/ApiHosts.h"
#include "platform/Calendar.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechPlaces.h"
#include "recognition/SpeechRuntime.h"
#include "settings/Config.h"
#include "text/TextDesktop.h"
#include "update/RunningCopy.h"
#include "update/UpdateService.h"

#include <functional>
#include <memory>
#include <optional>

namespace tamblor {

class Alerts;
class ApplicationIndex;
class FilePanels;
class LanguageRecognizer;
class AudioDeviceQuery;
class AudioInput;
class DictationController;
class DictationJobs;
class Executor;
class GlobalHotKey;
class InstanceRegistry;
class KeyEvents;
class KeyState;
class LoginItem;
class MediaPlayers;
class OnDeviceModel;
class Pasteboard;
class PillPresenter;
class Processes;
class Scheduler;
class SecretStore;
class Sounds;
class SpeechAnalyzer;
class SpellChecker;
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
    KeyState& keyState;
    GlobalHotKey& globalHotKeys;
    AudioInput& microphone;
    AudioDeviceQuery& audioDevices;
    Pasteboard& pasteboard;
    MediaPlayers& mediaPlayers;
    SpeechAnalyzer& speechAnalyzer;
    OnDeviceModel& onDeviceModel;
    Sounds& sounds;
    SpellChecker& spellChecker;
    // The installed applications, for naming the application in front.
    ApplicationIndex& applications;
    // Reading and writing other applications' text (its workspace also tells the front application).
    TextDesktop text;
    PillPresenter& pill;
    Alerts& alerts;
    StatusItem& statusItem;
    WatchReadable watchReadable;
    Calendar calendar;
    SpeechPlaces speechPlaces;
    ModelHost modelHost;
    ApiHosts apiHosts;
    RemoteHosts remoteHosts;
    // Makes the jobs the controller's recordings go to, for tests that run their own; unset, they
    // go to the program's dictation jobs.
    std::function<std::shared_ptr<DictationJobs>(const std::shared_ptr<DictationController>&)> makeJobs;
    // Starts the main-thread watchdog; unset in tests.
    std::function<void()> startWatchdog;
    // Tells the person who started the program, once its icon is up, that it runs: which key to
    // hold and where the log and the settings are (the terminal's one line); unset in tests.
    std::function<void(const std::string&)> announceRunning;
    // Tells whoever started the program that it has started, once its tray icon is up and it
    // listens to the dictation key (an update waits for that: ReadinessPipe); called once, and
    // again never. Unset in tests.
    std::function<void()> announceStarted;
    // Whether the desktop's accessibility service is on, switching it on when it is not. Blocks
    // on the session bus: called off the main thread.
    std::function<bool()> switchOnAccessibility;
    // Hands the transcription settings to the live speech analyser, which finds whisper-cli and
    // the speech models by them; unset where the analyser needs no settings (the scripted one).
    std::function<void(const Config::Transcription&)> liveSpeechSettings = {};

    // The panel's operations: file panels for backups, and the language recogniser that turns a
    // saved dictation into a note. Unset, those operations only log.
    FilePanels* filePanels = nullptr;
    const LanguageRecognizer* languageRecognizer = nullptr;
    // The program's login item, for the panel's launch-at-login switch; none counts as off.
    LoginItem* loginItem = nullptr;

    // Where updates come from: the service the program was built with. It is a build setting and
    // never comes from the environment or the settings file; tests hand in a stand-in's.
    UpdateService updateService = UpdateService::builtIn();
    // The copy an update replaces, whose version the update check compares; unset, this process's.
    std::optional<RunningCopy> runningCopy = {};
};

} // namespace tamblor
