/*
 * Finds out whether the microphone, accessibility and keyboard monitor can be used, and shows the
 * answer in the status icon. Blocking checks run on the pool, and their coroutines store the
 * results in members once they resume. The monitor is started once and, if refused, retried on a
 * timer until it runs; m_permissionTimer is 0 when no retry is pending.
 */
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

} // namespace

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

// With openDefault the default device is really opened, since permission alone doesn't prove that
// sound can be recorded; without it only the permission counts. No device, a null stream or an
// Error all mean not allowed.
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
            // The sound is thrown away, and the stream is released as soon as the job returns.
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
    // A start's answer can arrive after quitting began, when no timer may be armed any more.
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
    // A retry is already pending; arming another would leave two chains of timers and only one id
    // to cancel.
    if (m_permissionTimer != 0)
        return;
    armMonitorRetry();
}

// Every 2.0 s until the monitor runs; a failed start changes nothing.
void AppDelegate::armMonitorRetry()
{
    // The next timer is armed before the start is tried, so a success, even one reported at once,
    // finds that timer and cancels it. Tries come at about 2 s, 4 s, 6 s and so on.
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
    // The symbol is remembered, so the tray is touched only when it really changes.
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
