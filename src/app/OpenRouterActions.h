#pragma once

#include "panel/OpenRouterPanelActions.h"
#include "app/KeyDialog.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tamblor {

class Executor;
class KeyStore;
class OpenRouterCatalog;
class Scheduler;
class Workspace;
struct AppSettings;

// The OpenRouter key and model catalogue: the key dialog of the menu, saving the key (one way
// for the dialog and the panel), the site's key page, and refreshing the catalogue and its host
// prices. The key itself is never logged or shown. Main thread only; the keyring is written on
// the worker pool, never waited for here.
class OpenRouterActions final : public OpenRouterPanelActions {
public:
    // How long a save waits for the keyring: long enough for a keyring that asks to be unlocked
    // first, bounded for one that doesn't answer.
    static constexpr std::chrono::seconds saveLimit{30};

    struct Services {
        KeyStore& keys;
        // Where the keyring is written.
        Executor& pool;
        const AppSettings& settings;
        OpenRouterCatalog& catalog;
        // Opens the key page; none opens nothing.
        Workspace* workspace;
        Scheduler& scheduler;
        // Loads the settings again and hands them to every holder.
        std::function<void()> reloadSettings;
        // Fires when the program quits: an open key dialog closes and changes nothing.
        CancellationToken token;
    };

    explicit OpenRouterActions(Services services);

    // Set by the application object: closing the panel's pop-up.
    std::function<void()> closePopover;
    // Answers the key dialog instead of a window when set.
    std::function<Task<KeyDialog::Answer>(KeyDialog::Texts, KeyDialog::SaveStep, CancellationToken)> keyPrompt;

    // The menu's key dialog, awaited without a nested loop: Save stores the trimmed text (an empty
    // one removes the key) while the dialog says so, and a refused save is said in the dialog;
    // "Get a Key…" opens the key page. Quitting while it is open closes it and changes nothing.
    // One dialog at a time: asking again while it is open brings it to the front.
    void askForKey();
    // The panel's key field (already trimmed, not empty), stored off the main thread; `done` is
    // told on the main thread: when not stored, the reason (without the key), and the key stored
    // before stays in force. Not told when the program quits first.
    void saveFromPanel(const std::string& key, std::function<void(std::expected<void, std::string>)> done) override;
    // The OpenRouter site's key page in the browser, the pop-up closed first.
    void openKeyPage() override;

    // Loads the catalogue and the host prices again.
    void refreshCatalog() override;
    void loadHostPrices(const std::string& modelID) override;
    // Fetches the catalogue when it is stale and OpenRouter is in use or has a key.
    void refreshCatalogIfUseful();
    // Whether a key is being saved.
    bool isSaving() const { return m_saves > 0; }

private:
    Task<void> askAndTake(CancellationToken token);
    // The dialog's Save: the field's text trimmed and stored.
    Task<std::expected<void, std::string>> saveTyped(std::string text, CancellationToken token);
    Task<void>
    saveAndTell(std::string key, std::function<void(std::expected<void, std::string>)> done, CancellationToken token);
    // Stores the key (empty removes it) on the worker pool, waiting for the keyring at most
    // saveLimit, and puts it in force; `savedLine` is logged for a key stored. The failure's
    // description when the keyring refused or didn't answer; Cancelled when the token fires.
    Task<std::expected<void, std::string>> save(std::string key, std::string savedLine, CancellationToken token);
    void openKeysSite();

    Services m_services;
    bool m_asking = false;
    int m_saves = 0; // saves under way
};

} // namespace tamblor
