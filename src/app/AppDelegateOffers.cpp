#include "app/AppDelegate.h"

#include "app/Alerts.h"
#include "app/FirstRunTexts.h"
#include "input/KeyboardMonitor.h"
#include "pill/PillPresenter.h"
#include "platform/AudioInput.h"
#include "platform/UserDefaults.h"
#include "recognition/LanguageMode.h"
#include "settings/Log.h"
#include "support/Text.h"

#include <algorithm>
#include <chrono>

namespace tamblor {

namespace {

constexpr auto monitorRetry = std::chrono::seconds(2);

bool isUnderWay(const std::map<std::string, ModelDownloader::Progress>& progress, const SpeechModel& model)
{
    const auto entry = progress.find(model.name);
    return entry != progress.end() && entry->second.state != ModelDownloader::Progress::State::failed;
}

} // namespace

Task<void> AppDelegate::firstRunOffers()
{
    const bool welcomed = m_services.defaults.boolean("didShowWelcome").value_or(false);
    if (!welcomed) {
        m_services.defaults.setValue("didShowWelcome", true);
        co_await showWelcome();
    }
    co_await offerSpeechModels();
    // X11 never asks the user: the permissions are checked without waiting for anyone.
    requestPermissions().detach();
}

Task<void> AppDelegate::showWelcome()
{
    const bool local = Text::lowercased(m_settings.config.transcription.engine) == "local";
    const std::size_t answer = co_await m_services.alerts.show(FirstRunTexts::welcome(local), m_quit.token());
    (void)answer;
}

Task<void> AppDelegate::offerSpeechModels()
{
    const auto missing = SpeechModel::missing(m_settings.config.transcription, m_services.speechPlaces);
    const auto& progress = m_downloader.progress();
    if (std::all_of(
            missing.begin(), missing.end(), [&](const SpeechModel& model) { return isUnderWay(progress, model); }))
        co_return; // nothing missing, or all of it on its way
    std::string files;
    for (const SpeechModel& model : missing)
        files += (files.empty() ? "" : ", ") + model.fileName();
    Log::info("Speech model missing (" + files + "): asking which to download");

    const std::size_t choice = co_await m_services.alerts.show(FirstRunTexts::speechModelOffer(), m_quit.token());
    const LanguageMode mode = languageModeFrom(m_settings.config.transcription.languageMode);
    if (choice == FirstRunTexts::offerEnglish) {
        if (mode != LanguageMode::english)
            (void)applyConfigPatches({{{"transcription", "languageMode"}, "english"}});
        Log::info("Speech models: English chosen");
        downloadSpeechModels({SpeechModel::english()});
    } else if (choice == FirstRunTexts::offerEnglishAndGerman) {
        if (mode == LanguageMode::english)
            (void)applyConfigPatches({{{"transcription", "languageMode"}, "auto"}});
        Log::info("Speech models: English + German chosen");
        downloadSpeechModels({SpeechModel::english(), SpeechModel::german()});
    } else {
        Log::info("Speech model download postponed");
    }
}

void AppDelegate::downloadSpeechModels(const std::vector<SpeechModel>& models)
{
    std::vector<SpeechModel> kept;
    for (const SpeechModel& model : models) {
        if (!model.isAvailable(m_settings.config.transcription, m_services.speechPlaces)
            && !isUnderWay(m_downloader.progress(), model))
            kept.push_back(model);
    }
    if (kept.empty())
        return;
    std::string titles;
    for (const SpeechModel& model : kept) {
        titles += (titles.empty() ? "" : " and ") + model.title;
        m_downloader.download(model);
    }
    m_services.pill.show(PillModel::Notice{"Downloading the " + titles + " speech model…", "arrow.down.circle.fill"});
    m_services.pill.scheduleHide(2.5);
}

Task<void> AppDelegate::requestPermissions()
{
    co_await checkMicrophone(true);
    // Watching the keyboard needs nobody's consent on X11: the monitor's start and its retry
    // find out whether the X server allows it.
    if (!m_services.switchOnAccessibility)
        co_return;
    auto switchOn = m_services.switchOnAccessibility;
    auto job = [switchOn] { return switchOn(); };
    const bool on = co_await m_services.pool.run(std::move(job), m_quit.token());
    m_accessibilityOn = on;
    m_trayMenu.scheduleUpdate();
    if (!on)
        Log::error("Accessibility is off and couldn't be switched on: Tamblor can't read text fields");
}

Task<void> AppDelegate::checkMicrophone(bool openDefault)
{
    AudioInput* input = &m_services.microphone;
    auto ask = [input, openDefault] {
        if (input->permission() != AudioInput::Permission::authorised && !input->requestPermission())
            return false;
        if (!openDefault)
            return true;
        const auto device = input->defaultCaptureDevice();
        if (!device)
            return false;
        try {
            const auto stream = input->open(*device, [](const AudioInput::Chunk&) {}, {});
            return stream != nullptr;
        } catch (const Error&) {
            return false;
        }
    };
    const bool allowed = co_await m_services.pool.run(std::move(ask), m_quit.token());
    if (!allowed && openDefault)
        Log::error("The microphone can't be opened: no sound server, or no microphone");
    m_microphoneAllowed = allowed;
    updateIcon();
}

void AppDelegate::startMonitorOrRetry()
{
    if (!m_monitor)
        return;
    m_monitor->start([this](bool running) { onMonitorStarted(running); });
}

void AppDelegate::onMonitorStarted(bool running)
{
    if (m_quitting)
        return;
    if (running) {
        if (m_permissionTimer != 0)
            m_services.scheduler.cancelTimer(m_permissionTimer);
        m_permissionTimer = 0;
        updateIcon();
        return;
    }
    updateIcon();
    if (m_permissionTimer != 0)
        return;
    armMonitorRetry();
}

// Every 2.0 s until the monitor runs; a failed start changes nothing.
void AppDelegate::armMonitorRetry()
{
    m_permissionTimer = m_services.scheduler.schedule(monitorRetry, [this] {
        armMonitorRetry();
        m_monitor->start([this](bool running) {
            if (running)
                onMonitorStarted(true);
        });
    });
}

void AppDelegate::updateIcon()
{
    if (!m_statusItemShown)
        return;
    // Whatever moves the icon may change the menu too.
    m_trayMenu.scheduleUpdate();
    const StatusSymbol symbol = statusSymbol(m_monitor && m_monitor->isRunning(), m_microphoneAllowed, isEnabled());
    if (m_iconSymbol == symbol)
        return;
    m_iconSymbol = symbol;
    m_services.statusItem.setSymbol(symbol);
}

bool AppDelegate::isEnabled() const
{
    return m_settingsActions.isEnabled();
}

} // namespace tamblor
