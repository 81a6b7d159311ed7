/*
 * Builds the pop-up and the key capture it uses, and ties both to the application through
 * callbacks. A click on the tray icon toggles the pop-up, whose refresh hook runs
 * preparePanelForOpening, while a captured key is stored through the settings. showHistory opens
 * the same pop-up on its history page.
 */
#include "app/AppDelegate.h"

#include "app/HotkeyCapture.h"
#include "app/PanelPageSet.h"
#include "app/PopoverHost.h"
#include "dictation/DictationController.h"
#include "panel/PanelModel.h"
#include "settings/Log.h"
#include "support/MainThread.h"

// The panel's pop-up from the tray icon, and setting a key by pressing it.

namespace tamblor {

void AppDelegate::createPopover()
{
    // The capture must exist before the host, which is handed a reference to it. The hooks hold
    // this and look members up when called, so a controller created or replaced later is still
    // found.
    m_hotkeyCapture = std::make_unique<HotkeyCapture>(*m_panelModel, m_services.keyEvents, m_services.scheduler,
        HotkeyCapture::Hooks{
            .setSuspended =
                [this](bool on) {
                    if (m_controller)
                        m_controller->setSuspended(on);
                },
            .hotkey = [this] { return m_settings.config.hotkey; },
            .noteHotkey = [this] { return m_settings.config.notes.hotkey; },
            .storeHotkey =
                [this](std::string key) {
                    (void)applyConfigPatches({ConfigPatcher::Patch{{"hotkey"}, key}});
                },
            .storeNoteHotkey = [this](std::string key) { (void)m_settingsActions.setNoteHotkey(key); },
        });
    m_popoverHost = std::make_unique<PopoverHost>(*m_panelModel, m_services.scheduler, m_services.text.workspace,
        *m_hotkeyCapture, panelPageMakers(PanelPageServices{&m_downloader, m_services.text.workspace}),
        PopoverHost::Hooks{
            .iconGeometry = [this]() -> std::optional<QRect> {
                const auto area = m_services.statusItem.iconArea();
                // Without a known icon area the host gets no rectangle, rather than an empty one
                // at the origin.
                if (!area)
                    return std::nullopt;
                return QRect(area->x, area->y, area->width, area->height);
            },
            .refreshPanel = [this] { preparePanelForOpening(); },
            .refreshCatalogIfStale =
                [this] {
                    // Only with a key: without one the list can't be fetched.
                    if (m_settings.env.key("OPENROUTER_API_KEY"))
                        m_catalog.refreshIfStale();
                },
            .activate = {},
        });
    // A left click on the tray icon opens the pop-up under it, or closes it when shown.
    m_services.statusItem.onClick = [this] {
        // Clicks that arrive during quitting are ignored.
        if (m_popoverHost && !m_quitting)
            m_popoverHost->togglePanel();
    };
}

void AppDelegate::showHistory()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_popoverHost || m_quitting)
        return;
    // Toggling a pop-up that is already shown would close it.
    if (!m_popoverHost->isShown())
        m_popoverHost->togglePanel();
    // Set after opening, because preparePanelForOpening clears this flag.
    m_panelModel->modify([](PanelModel::State& s) { s.showingHistory = true; });
}

} // namespace tamblor
