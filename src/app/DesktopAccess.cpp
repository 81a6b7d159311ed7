#include "app/DesktopAccess.h"

#include "input/KeyboardMonitor.h"
#include "platform/AudioInput.h"
#include "platform/KeyboardGrab.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/MainThread.h"

#include <QApplication>

#include <chrono>

namespace tamblor {

namespace {

constexpr auto monitorRetry = std::chrono::seconds(2);
// Desktop accessibility that didn't answer at start is asked again this often, this many times.
constexpr auto accessibilityRetry = std::chrono::seconds(5);
constexpr int accessibilityRetries = 3;

// Counts a question to the system while it waits for its answer.
class Asking final {
public:
    explicit Asking(int& count)
        : m_count(count)
    {
        ++m_count;
    }
    ~Asking() { --m_count; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

private:
    int& m_count;
};

} // namespace

DesktopAccess::DesktopAccess(Services services)
    : m_services(std::move(services))
{
}

DesktopAccess::~DesktopAccess()
{
    stop();
}

void DesktopAccess::stop()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_retryTimer != 0)
        m_services.scheduler.cancelTimer(m_retryTimer);
    m_retryTimer = 0;
}

bool DesktopAccess::keyboardHeldElsewhere()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_services.keyboardGrab)
        return false;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activePopupWidget())
        return m_keyboardHeldElsewhere;
    m_keyboardHeldElsewhere = m_services.keyboardGrab->isHeldElsewhere();
    return m_keyboardHeldElsewhere;
}

void DesktopAccess::showIcon()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_iconShown = true;
    updateIcon();
}

Task<void> DesktopAccess::requestPermissions()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const Asking asking(m_asking);
    co_await checkMicrophone(true);
    // Watching the keyboard needs nobody's consent on X11: the monitor's start and its retry
    // find out whether the X server allows it.
    if (!m_services.switchOnAccessibility)
        co_return;
    auto switchOn = m_services.switchOnAccessibility;
    // A desktop session that is still starting, or a busy machine, may bring its accessibility
    // bus up later than one question waits: it is asked again a few times before the program
    // says accessibility is off.
    bool on = false;
    for (int attempt = 0;; ++attempt) {
        auto job = [switchOn] { return switchOn(); };
        on = co_await m_services.pool.run(std::move(job), m_services.token);
        if (on || attempt == accessibilityRetries || m_services.token.isCancelled())
            break;
        if (attempt == 0)
            Log::info("Accessibility didn't answer yet: asking again");
        const bool waited = co_await m_services.scheduler.sleep(accessibilityRetry, m_services.token);
        if (!waited)
            co_return;
    }
    m_accessibilityOn = on;
    if (onStatusChange)
        onStatusChange();
    m_services.scheduleMenuUpdate();
    if (!on)
        Log::error("Accessibility is off and couldn't be switched on: Tamblor can't read text fields");
}

Task<void> DesktopAccess::checkMicrophone(bool openDefault)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const Asking asking(m_asking);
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
    const bool allowed = co_await m_services.pool.run(std::move(ask), m_services.token);
    if (!allowed && openDefault)
        Log::error("The microphone can't be opened: no sound server, or no microphone");
    m_microphoneAllowed = allowed;
    updateIcon();
}

void DesktopAccess::startMonitorOrRetry()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_services.monitor)
        return;
    m_services.monitor->start([this](bool running) { onMonitorStarted(running); });
}

void DesktopAccess::onMonitorStarted(bool running)
{
    if (m_services.token.isCancelled())
        return;
    if (running) {
        if (m_retryTimer != 0)
            m_services.scheduler.cancelTimer(m_retryTimer);
        m_retryTimer = 0;
        updateIcon();
        if (onMonitorRunning)
            onMonitorRunning();
        return;
    }
    updateIcon();
    if (m_retryTimer != 0)
        return;
    armMonitorRetry();
}

// Every 2.0 s until the monitor runs; a failed start changes nothing.
void DesktopAccess::armMonitorRetry()
{
    m_retryTimer = m_services.scheduler.schedule(monitorRetry, [this] {
        armMonitorRetry();
        m_services.monitor->start([this](bool running) {
            if (running)
                onMonitorStarted(true);
        });
    });
}

void DesktopAccess::updateIcon()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (onStatusChange)
        onStatusChange();
    if (!m_iconShown)
        return;
    // Whatever moves the icon may change the menu too.
    m_services.scheduleMenuUpdate();
    const StatusSymbol symbol = statusSymbol(
        m_services.monitor && m_services.monitor->isRunning(), m_microphoneAllowed, m_services.isEnabled());
    if (m_iconSymbol == symbol)
        return;
    m_iconSymbol = symbol;
    m_services.statusItem.setSymbol(symbol);
}

} // namespace tamblor
