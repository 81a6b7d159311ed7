#include "app/SpeechModelActions.h"

#include "app/Alerts.h"
#include "app/AppSettings.h"
#include "app/SettingsActions.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechPlaces.h"
#include "recognition/WhisperServer.h"
#include "settings/Log.h"
#include "support/MainThread.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>

namespace tamblor {

namespace {

// True when `path` lies inside `folder`, compared by path components after resolving links.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    const auto file = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const auto base = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    auto [baseEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    return baseEnd == base.end() && fileAt != file.end();
}

// Moves the file to the desktop's trash; the failure's description, or none. Qt puts the trash
// into the working folder when the user's data folder doesn't exist yet (which would hide the
// file where nobody looks): the folder is made first.
std::optional<std::string> moveToTrash(const std::filesystem::path& file)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return "There is no folder for the trash.";
    QFile moved(QString::fromStdString(file.string()));
    if (!moved.moveToTrash())
        return moved.errorString().toStdString();
    return std::nullopt;
}

} // namespace

SpeechModelActions::SpeechModelActions(Services services)
    : m_services(std::move(services))
{
}

std::filesystem::path SpeechModelActions::resolvedFile(const SpeechModel& model,
    const Config::Transcription& transcription,
    const SpeechPlaces& places)
{
    return model == SpeechModel::german()
        ? LocalWhisper::resolve(places, transcription.multilingualModel, SpeechModel::german())
        : LocalWhisper::resolve(places, transcription.localModel, SpeechModel::english());
}

std::optional<std::filesystem::path> SpeechModelActions::removableFile(const SpeechModel& model,
    const Config::Transcription& transcription,
    const SpeechPlaces& places)
{
    const auto file = resolvedFile(model, transcription, places);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || !isInside(file, places.modelsDir))
        return std::nullopt;
    return file;
}

std::string SpeechModelActions::removalText(const SpeechModel& model, const Config::Transcription& transcription)
{
    std::string text = "This frees " + SpeechModel::format(model.bytes) + ". You can download it again any time.";
    const auto needed = SpeechModel::needed(transcription);
    if (std::find(needed.begin(), needed.end(), model) != needed.end())
        text += "\n\nYour language setting (" + SettingsActions::languageName(transcription.languageMode)
            + ") uses it, so dictation won't work until it's downloaded again.";
    return text;
}

void SpeechModelActions::remove(const std::string& name)
{
    remove(name, quitToken).detach();
}

Task<void> SpeechModelActions::remove(std::string name, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto model = SpeechModel::named(name);
    if (!model)
        co_return;
    const Config::Transcription transcription = m_services.settings.config.transcription;
    const auto file = removableFile(*model, transcription, m_services.speechPlaces);
    if (!file) {
        // Only a file of the user's models folder is ever moved: a bundled model or one the
        // settings point to elsewhere stays where it is.
        Log::info("Speech model " + name + ": no file of it in the models folder to remove");
        co_return;
    }
    if (closePopover)
        closePopover();

    Alert alert;
    alert.message = "Remove the " + model->title + " speech model?";
    alert.informativeText = removalText(*model, transcription);
    alert.buttons = {std::string("Move to Trash"), std::string("Cancel")};
    alert.closeAnswer = 1;
    const std::size_t answer = co_await m_services.alerts.show(std::move(alert), token);
    if (answer != 0)
        co_return;

    // No process may hold the file while it moves.
    WhisperServer& server = *model == SpeechModel::german() ? m_services.multilingualServer : m_services.englishServer;
    co_await server.stopAndWait();

    const std::string fileName = file->filename().string();
    const auto failure = moveToTrash(*file);
    if (failure)
        Log::error("Couldn't remove " + fileName + ": " + *failure);
    else
        Log::info("Speech model " + fileName + " moved to the Trash");
    if (refreshPanel)
        refreshPanel();
    if (failure) {
        Alert failed;
        failed.message = "Couldn't remove the model";
        failed.informativeText = *failure;
        (void)co_await m_services.alerts.show(std::move(failed), token);
    }
}

} // namespace tamblor
