#pragma once

#include <expected>
#include <functional>
#include <string>

namespace tamblor {

// The OpenRouter key and catalogue.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class OpenRouterPanelActions {
public:
    virtual ~OpenRouterPanelActions() = default;

    // The key, already trimmed and not empty: saved in the keyring, never logged or shown. `done`
    // is told later, on the main thread, whether it was stored; when not, the reason (a readable
    // text without the key), and the key stored before, if any, stays in force.
    virtual void saveFromPanel(const std::string& key, std::function<void(std::expected<void, std::string>)> done) = 0;
    // Opens the OpenRouter site's key page (a fixed https address) in the browser.
    virtual void openKeyPage() = 0;
    virtual void refreshCatalog() = 0;
    virtual void loadHostPrices(const std::string& modelID) = 0;

protected:
    OpenRouterPanelActions() = default;
    OpenRouterPanelActions(const OpenRouterPanelActions&) = default;
    OpenRouterPanelActions& operator=(const OpenRouterPanelActions&) = default;
};

} // namespace tamblor
