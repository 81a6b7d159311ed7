#pragma once

#include "pill/PillModel.h"
#include "recognition/ModelDownloader.h"
#include "recognition/SpeechModel.h"
#include "settings/Config.h"
#include "settings/ConfigPatcher.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class Alerts;
class PillPresenter;
class UserDefaults;
struct AppSettings;
struct SpeechPlaces;

// The welcome and the speech models: the offers of the first run (the welcome once, the download
// of a missing speech model), the downloads themselves, what a finished download brings, and why
// recording can't start while a needed model is missing; and the settings problems that stand in
// the way at start and after a reload. Main thread only.
class FirstRunOffers final {
public:
    struct Services {
        const AppSettings& settings;
        UserDefaults& defaults;
        Alerts& alerts;
        PillPresenter& pill;
        ModelDownloader& downloader;
        const SpeechPlaces& speechPlaces;
        std::function<bool(const std::vector<ConfigPatcher::Patch>&)> applyPatches;
        std::function<void(const Config::Transcription&)> warmUpLocalEngine;
        // Checks the microphone and desktop accessibility without waiting for anyone.
        std::function<void()> requestPermissions;
        // Fires when the program quits.
        CancellationToken token;
    };

    explicit FirstRunOffers(Services services);

    // The welcome once, then the speech-model offer, then the permissions.
    Task<void> run();
    Task<void> showWelcome();
    // Offers the download when a needed speech model is missing and not already on its way.
    Task<void> offerSpeechModels();
    // Starts the downloads of the models whose files are missing and that aren't downloading, with
    // a notice on the pill.
    void downloadSpeechModels(const std::vector<SpeechModel>& models);
    // The downloader's progress changed: a download that failed while its notice is still on the
    // pill ends the notice with the failure.
    void downloadsChanged();
    // A downloaded speech model is in place: says so on the pill and warms the engine up once
    // nothing it needs is missing.
    void speechModelInstalled(const SpeechModel& model);
    // Why recording can't start yet: the speech model the local engine needs is missing.
    std::optional<std::string> speechModelProblem() const;
    // At start: a broken config.json in an alert.
    Task<void> reportSettingsProblem();
    // After each settings load: a broken config.json, else an unknown hotkey, on the pill for 3 s;
    // other problems are only logged.
    void reportStandingProblem();
    static std::optional<std::string> speechModelProblem(const Config::Transcription& transcription,
        const SpeechPlaces& places,
        const std::map<std::string, ModelDownloader::Progress>& progress);

private:
    struct DownloadNotice {
        PillModel::Notice notice;
        std::vector<SpeechModel> models;
    };

    Services m_services;
    std::optional<DownloadNotice> m_downloadNotice;
};

} // namespace tamblor
