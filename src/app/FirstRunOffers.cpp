/*
 * Leads the user through the first start: run waits for the welcome alert, then for the
 * speech-model offer, and asks for the permissions last. An accepted offer may patch the language
 * mode, then starts the downloads under one shared pill notice, remembered in m_downloadNotice.
 * Later reports arrive through downloadsChanged, which can replace that notice with a failure, and
 * speechModelInstalled, which may warm up the local engine. The remaining methods turn a missing
 * model or broken settings into messages.
 */
#include "app/FirstRunOffers.h"

#include "app/Alerts.h"
#include "app/AppSettings.h"
#include "app/FirstRunTexts.h"
#include "pill/PillPresenter.h"
#include "platform/UserDefaults.h"
#include "recognition/LanguageMode.h"
#include "recognition/SpeechPlaces.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tamblor {

namespace {

// A failed download keeps its progress entry but doesn't count as under way, so its model can be
// offered and started again.
bool isUnderWay(const std::map<std::string, ModelDownloader::Progress>& progress, const SpeechModel& model)
{
    const auto entry = progress.find(model.name);
    return entry != progress.end() && entry->second.state != ModelDownloader::Progress::State::failed;
}

} // namespace

FirstRunOffers::FirstRunOffers(Services services)
    : m_services(std::move(services))
{
}

Task<void> FirstRunOffers::run()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const bool welcomed = m_services.defaults.boolean("didShowWelcome").value_or(false);
    if (!welcomed) {
        // Stored before the alert is awaited, so a quit while the welcome is open doesn't bring it
        // back at the next start.
        m_services.defaults.setValue("didShowWelcome", true);
        co_await showWelcome();
    }
    co_await offerSpeechModels();
    // X11 never asks the user: the permissions are checked without waiting for anyone.
    m_services.requestPermissions();
}

Task<void> FirstRunOffers::showWelcome()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::size_t answer
        = co_await m_services.alerts.show(FirstRunTexts::welcome(m_services.settings), m_services.token);
    (void)answer;
}

Task<void> FirstRunOffers::offerSpeechModels()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto missing = SpeechModel::missing(m_services.settings.config.transcription, m_services.speechPlaces);
    const auto& progress = m_services.downloader.progress();
    // all_of is true for an empty list, which covers the case of nothing missing; a single missing
    // model that isn't under way is enough to ask.
    if (std::all_of(
            missing.begin(), missing.end(), [&](const SpeechModel& model) { return isUnderWay(progress, model); }))
        co_return; // nothing missing, or all of it on its way
    std::string files;
    for (const SpeechModel& model : missing)
        files += (files.empty() ? "" : ", ") + model.fileName();
    Log::info("Speech model missing (" + files + "): asking which to download");

    const std::size_t choice = co_await m_services.alerts.show(FirstRunTexts::speechModelOffer(), m_services.token);
    // Read after the answer, so a language change made while the alert was open counts.
    const LanguageMode mode = languageModeFrom(m_services.settings.config.transcription.languageMode);
    if (choice == FirstRunTexts::offerEnglish) {
        if (mode != LanguageMode::english)
            (void)m_services.applyPatches({{{"transcription", "languageMode"}, "english"}});
        Log::info("Speech models: English chosen");
        downloadSpeechModels({SpeechModel::english()});
    } else if (choice == FirstRunTexts::offerEnglishAndGerman) {
        // Only the English-only mode is changed; another mode the user has set is kept. The
        // patch's result is ignored, so the downloads start even when it fails.
        if (mode == LanguageMode::english)
            (void)m_services.applyPatches({{{"transcription", "languageMode"}, "auto"}});
        Log::info("Speech models: English + German chosen");
        downloadSpeechModels({SpeechModel::english(), SpeechModel::german()});
    } else {
        Log::info("Speech model download postponed");
    }
}

void FirstRunOffers::downloadSpeechModels(const std::vector<SpeechModel>& models)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<SpeechModel> kept;
    for (const SpeechModel& model : models) {
        // Checked here again because a model in the list may be installed or under way: with
        // English in place, choosing English + German downloads German alone.
        if (!model.isAvailable(m_services.settings.config.transcription, m_services.speechPlaces)
            && !isUnderWay(m_services.downloader.progress(), model))
            kept.push_back(model);
    }
    if (kept.empty())
        return;
    for (const SpeechModel& model : kept)
        m_services.downloader.download(model);
    const PillModel::Notice notice{FirstRunTexts::downloading(kept), "arrow.down.circle.fill"};
    m_services.pill.show(notice);
    m_services.pill.scheduleHide(2.5);
    // Remembered so that downloadsChanged can tell whether the pill still shows this notice and
    // which models it speaks for. It must be set before the call below, which does nothing without
    // it.
    m_downloadNotice = DownloadNotice{notice, kept};
    // A download can fail before it starts (no room for the file).
    downloadsChanged();
}

void FirstRunOffers::downloadsChanged()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_downloadNotice)
        return;
    // The pill's phase is compared with the remembered notice by value. Once they differ, a later
    // failure no longer interrupts what the pill shows.
    if (m_services.pill.model().phase() != PillModel::Phase{m_downloadNotice->notice}) {
        m_downloadNotice.reset(); // gone from the pill, or something else took its place
        return;
    }
    const auto& progress = m_services.downloader.progress();
    for (const SpeechModel& model : m_downloadNotice->models) {
        const auto entry = progress.find(model.name);
        if (entry == progress.end() || entry->second.state != ModelDownloader::Progress::State::failed)
            continue;
        // The notice promised a download that is over: the failure takes its place at once (its
        // reason stays in the panel's speech-model row).
        const std::string text = FirstRunTexts::downloadFailed(model);
        // The loop's model lives inside the notice, so the text is built before this reset and
        // model must not be used after it. The return below is needed as well, since the list
        // being walked is gone; only the first failed model is named.
        m_downloadNotice.reset();
        m_services.pill.show(PillModel::Message{text, true});
        m_services.pill.scheduleHide(3.0);
        return;
    }
}

std::optional<std::string> FirstRunOffers::speechModelProblem() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return speechModelProblem(
        m_services.settings.config.transcription, m_services.speechPlaces, m_services.downloader.progress());
}

std::optional<std::string> FirstRunOffers::speechModelProblem(const Config::Transcription& transcription,
    const SpeechPlaces& places,
    const std::map<std::string, ModelDownloader::Progress>& progress)
{
    // With no essential model for these settings there is nothing to wait for, and so no problem
    // to report.
    const auto model = SpeechModel::essential(transcription);
    if (!model || model->isAvailable(transcription, places))
        return std::nullopt;
    const auto entry = progress.find(model->name);
    if (entry == progress.end())
        return "Download the speech model first";
    switch (entry->second.state) {
    case ModelDownloader::Progress::State::downloading: {
        // A total of 0 is raised to 1 to avoid dividing by zero. The percentage is cut, not
        // rounded: 50 of 120 bytes is 41.67 and shows as 41%, so 100% appears only when everything
        // has been received.
        const double percent = static_cast<double>(entry->second.received)
            / static_cast<double>(std::max<std::int64_t>(entry->second.total, 1)) * 100;
        return fmt::format("Speech model downloading · {}%", static_cast<long long>(std::trunc(percent)));
    }
    case ModelDownloader::Progress::State::verifying:
        return "Speech model almost ready";
    // A failed download gets the same text as one that was never started.
    case ModelDownloader::Progress::State::failed:
        break;
    }
    return "Download the speech model first";
}

void FirstRunOffers::speechModelInstalled(const SpeechModel& model)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.pill.show(PillModel::Notice{FirstRunTexts::ready(model), "checkmark.circle.fill"});
    m_services.pill.scheduleHide(2.0);
    const Config::Transcription& transcription = m_services.settings.config.transcription;
    // With two models downloading, the first to finish only shows its notice; the engine warms up
    // when the last missing one is in place.
    if (SpeechModel::missing(transcription, m_services.speechPlaces).empty()
        && Text::lowercased(transcription.engine) == "local")
        m_services.warmUpLocalEngine(transcription);
}

Task<void> FirstRunOffers::reportSettingsProblem()
{
    if (!m_services.settings.configError)
        co_return;
    const std::size_t answer = co_await m_services.alerts.show(
        FirstRunTexts::settingsProblem(*m_services.settings.configError), m_services.token);
    (void)answer;
}

void FirstRunOffers::reportStandingProblem()
{
    const AppSettings& settings = m_services.settings;
    // A broken config.json goes before a hotkey problem, and only one of them is shown.
    if (settings.configError) {
        m_services.pill.show(PillModel::Message{"config.json error", true});
        m_services.pill.scheduleHide(3.0);
        Log::error(*settings.configError);
    } else if (settings.hotkeyError) {
        m_services.pill.show(PillModel::Message{*settings.hotkeyError, true});
        m_services.pill.scheduleHide(3.0);
    }
}

} // namespace tamblor
