#pragma once

#include "panel/SpeechModelPanelActions.h"
#include "recognition/SpeechModel.h"
#include "settings/Config.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tamblor {

class Alerts;
class WhisperServer;
struct AppSettings;
struct SpeechPlaces;

// Removing a speech model at the user's request: the confirmation, stopping the speech server
// that keeps it loaded, and moving its file to the trash. Main thread only.
class SpeechModelActions final : public SpeechModelPanelActions {
public:
    struct Services {
        const AppSettings& settings;
        const SpeechPlaces& speechPlaces;
        Alerts& alerts;
        // The speech servers that may keep a model loaded.
        WhisperServer& englishServer;
        WhisperServer& multilingualServer;
    };

    explicit SpeechModelActions(Services services);

    // Closes the panel's popover before the confirmation; tells the panel the models' files changed.
    std::function<void()> closePopover;
    std::function<void()> refreshPanel;
    // Fires when the program quits: the jobs the panel starts take it (set by the application object).
    CancellationToken quitToken;

    // The file a model's row shows: the model setting resolved as the local engine resolves it.
    static std::filesystem::path
    resolvedFile(const SpeechModel& model, const Config::Transcription& transcription, const SpeechPlaces& places);
    // The file Remove may move to the trash: the one the row shows, when it exists as a regular
    // file directly or deeper inside the user's models folder; none for a bundled model, a path
    // elsewhere or a missing file.
    static std::optional<std::filesystem::path>
    removableFile(const SpeechModel& model, const Config::Transcription& transcription, const SpeechPlaces& places);
    // The confirmation's explanation.
    static std::string removalText(const SpeechModel& model, const Config::Transcription& transcription);

    Task<void> remove(std::string name, CancellationToken token);
    void remove(const std::string& name) override;

private:
    Services m_services;
};

} // namespace tamblor
