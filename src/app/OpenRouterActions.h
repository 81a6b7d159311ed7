#pragma once

#include "panel/OpenRouterPanelActions.h"
#include "app/Alerts.h"
#include "app/KeyDialog.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tamblor {

class KeyStore;
class OpenRouterCatalog;
class Scheduler;
class Workspace;
struct AppSettings;

// The OpenRouter key and model catalogue: the key dialog of the menu, saving the key (one way
// for the dialog and the panel), the site's key page, and refreshing the catalogue and its host
// prices. The key itself is never logged or shown. Main thread only.
class OpenRouterActions final : public OpenRouterPanelActions {
public:
    struct Services {
        KeyStore& keys;
        const AppSettings& settings;
        OpenRouterCatalog& catalog;
        // Opens the key page; none opens nothing.
        Workspace* workspace;
        Scheduler& scheduler;
        // Loads the settings again and hands them to every holder.
        std::function<void()> reloadSettings;
        // Shows an alert without waiting for its answer.
        std::function<void(Alert)> showAlert;
        // Fires when the program quits: an open key dialog closes and changes nothing.
        CancellationToken token;
    };

    explicit OpenRouterActions(Services services);

    // Set by the application object: closing the panel's pop-up.
    std::function<void()> closePopover;
    // Answers the key dialog instead of a window when set.
    std::function<Task<KeyDialog::Answer>(KeyDialog::Texts, CancellationToken)> keyPrompt;

    // The menu's key dialog, awaited without a nested loop: Save stores the trimmed text (an empty
    // one removes the key), "Get a Key…" opens the key page. A refused save is said in an alert.
    // Quitting while it is open closes it and changes nothing. One dialog at a time: asking again
    // while it is open brings it to the front.
    void askForKey();
    // The panel's key field (already trimmed, not empty). When not stored, the reason (without
    // the key); the key stored before stays in force.
    std::expected<void, std::string> saveFromPanel(const std::string& key) override;
    // The OpenRouter site's key page in the browser, the pop-up closed first.
    void openKeyPage() override;

    // Loads the catalogue and the host prices again.
    void refreshCatalog() override;
    void loadHostPrices(const std::string& modelID) override;
    // Fetches the catalogue when it is stale and OpenRouter is in use or has a key.
    void refreshCatalogIfUseful();

private:
    Task<void> askAndTake(CancellationToken token);
    void take(const KeyDialog::Answer& answer);
    // Stores the key (empty removes it) and puts it in force; `savedLine` is logged for a key
    // stored. The failure's description when the keyring refused.
    std::expected<void, std::string> save(const std::string& key, std::string_view savedLine);
    void openKeysSite();

    Services m_services;
    bool m_asking = false;
};

} // namespace tamblor
