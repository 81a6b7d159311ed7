// The speech-models slice: the two models' files and downloads, as the panel lists them.
#include "app/PanelSlices.h"

#include "recognition/LocalWhisper.h"
#include "recognition/ModelDownloader.h"
#include "support/MainThread.h"

#include <algorithm>
#include <filesystem>

namespace tamblor::PanelSlices {

// Builds one row per model, English before German. The file on disk decides installed and builtIn,
// the transcription settings decide needed, and the downloader's progress adds the rest; a model
// without an entry there keeps the row's initial values.
std::vector<PanelModel::SpeechModelRow> speechModelRows(const PanelSources& sources)
{
    const Config::Transcription transcription = sources.settings.config.transcription;
    const std::vector<SpeechModel> needed = SpeechModel::needed(transcription);
    const SpeechPlaces& places = sources.services.speechPlaces;
    std::vector<PanelModel::SpeechModelRow> rows;
    for (const SpeechModel& model : {SpeechModel::english(), SpeechModel::german()}) {
        const bool multilingual = model == SpeechModel::german();
        // Resolved as in SpeechModelActions::resolvedFile(), so that the row and its removal speak
        // of the same file.
        const std::string path = multilingual
            ? LocalWhisper::resolve(places, transcription.multilingualModel, SpeechModel::german())
            : LocalWhisper::resolve(places, transcription.localModel, SpeechModel::english());
        std::error_code error;
        PanelModel::SpeechModelRow row;
        row.id = model.name;
        row.title = model.title;
        row.detail = model.detail;
        row.sizeText = SpeechModel::format(model.bytes);
        // With the error code a path that can't be examined doesn't throw but counts as not
        // installed.
        row.installed = std::filesystem::exists(path, error);
        if (row.installed && places.bundledModelsDir) {
            const std::string folder = places.bundledModelsDir->lexically_normal().string();
            const std::string file = std::filesystem::path(path).lexically_normal().string();
            // A bare prefix test would place /a/models2/x inside /a/models, so a slash must follow
            // the prefix unless the folder already ends in one. The size test comes first and
            // keeps the index within the text.
            row.builtIn = file.size() > folder.size() && file.starts_with(folder)
                && (folder.ends_with('/') || file[folder.size()] == '/');
        }
        row.needed = std::find(needed.begin(), needed.end(), model) != needed.end();
        const auto& progress = sources.downloader.progress();
        if (const auto entry = progress.find(model.name); entry != progress.end()) {
            const ModelDownloader::Progress& state = entry->second;
            switch (state.state) {
            case ModelDownloader::Progress::State::downloading:
                // The lower bound of 1 prevents a division by zero while the total is 0: 0 of 0
                // gives 0, and 50 of 200 gives 0.25.
                row.fraction
                    = static_cast<double>(state.received) / static_cast<double>(std::max<std::int64_t>(state.total, 1));
                row.progressText = SpeechModel::format(state.received) + " of " + SpeechModel::format(state.total);
                break;
            case ModelDownloader::Progress::State::verifying:
                row.verifying = true;
                break;
            case ModelDownloader::Progress::State::failed:
                row.error = state.message;
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void writeSpeechModels(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Replaces the whole list, so an earlier row's error or progress doesn't linger.
    s.speechModels = speechModelRows(sources);
}

} // namespace tamblor::PanelSlices
