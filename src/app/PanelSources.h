#pragma once

#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "platform/Workspace.h"
#include "app/WordTeaching.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class AppUpdater;
class AudioDeviceSnapshot;
class CleanupRuntime;
class DictationController;
class GlobalShortcut;
class ModelDownloader;
class OpenRouterCatalog;
class SpendTracker;
class UpdateChecker;

// What the panel's slices read: the owners of the data the panel shows, as the application object
// holds them. The getters answer for what it keeps itself or makes later (the controller exists
// only once the start sequence made it). Main thread only; everything here outlives the feed.
struct PanelSources {
    const AppServices& services;
    const AppSettings& settings;
    SpeechRuntime& speech;
    CleanupRuntime& cleanup;
    const OpenRouterCatalog& catalog;
    const ModelDownloader& downloader;
    const SpendTracker& spending;
    const GlobalShortcut& pasteAgain;
    std::function<const AudioDeviceSnapshot&()> devices;
    std::function<const UpdateChecker&()> updateChecker;
    std::function<const AppUpdater&()> updater;
    // Null before the start sequence made it.
    std::function<const DictationController*()> controller;
    // The stored on/off switch.
    std::function<bool()> enabled;
    std::function<bool()> monitorRunning;
    std::function<bool()> microphoneAllowed;
    std::function<bool()> accessibilityOn;
    // Why recording can't start yet, if anything keeps it from starting.
    std::function<std::optional<std::string>()> speechModelProblem;
    // The fixes taught last, while they can be undone.
    std::function<const std::vector<LearnedFix>&()> learnedFixes;
    // The application in front when the panel opened (never this program).
    std::function<const std::optional<RunningApplication>&()> previousApp;
    // Whether another window holds the whole keyboard, so that nothing can be typed; unset, never.
    std::function<bool()> keyboardHeldElsewhere = {};
};

} // namespace tamblor
