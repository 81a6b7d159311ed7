#include "app/TrayMenuHost.h"

#include "Polling.h"

using namespace std::chrono_literals;

namespace tamblor::testing {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(
        done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, 10ms);
}

// The result points into the given menu, so that list must outlive it; null when no label fits.
const test::StatusNotifierStandin::MenuItem* labelled(const std::vector<test::StatusNotifierStandin::MenuItem>& menu,
    const std::string& prefix)
{
    for (const auto& item : menu) {
        if (item.label.starts_with(prefix))
            return &item;
    }
    return nullptr;
}

bool TrayMenuHost::start()
{
    // Static because QCoreApplication keeps referring to argc and argv after this call.
    static int argc = 1;
    static char name[] = "tray-menu-host";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        m_application = std::make_unique<QCoreApplication>(argc, argv);
    m_standin = std::make_unique<test::StatusNotifierStandin>();
    return m_standin->start();
}

QString TrayMenuHost::waitForItem(std::chrono::milliseconds limit)
{
    if (!pumpUntil([&] { return !m_standin->items().isEmpty(); }, limit))
        return {};
    return m_standin->items().front();
}

bool TrayMenuHost::choose(const QString& item,
    const std::string& prefix,
    const std::function<bool()>& done,
    std::chrono::milliseconds limit)
{
    // Each attempt reads the menu anew and gives done a second. A click may be repeated, so done
    // should turn true soon after the first.
    return pumpUntil(
        [&] {
            // As a panel opens it: the program brings the menu up to date first.
            m_standin->aboutToShow(item);
            const auto menu = m_standin->readMenu(item);
            if (const auto* entry = labelled(menu, prefix); entry && entry->enabled)
                m_standin->click(item, entry->id);
            return pumpUntil(done, 1s);
        },
        limit);
}

} // namespace tamblor::testing
