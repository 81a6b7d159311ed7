#include "app/OpenRouterActions.h"

#include "app/AppSettings.h"
#include "cleanup/OpenRouterCatalog.h"
#include "platform/Workspace.h"
#include "settings/KeyStore.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Text.h"

#include <optional>

namespace tamblor {

namespace {

constexpr const char* keyName = "OPENROUTER_API_KEY";

} // namespace

OpenRouterActions::OpenRouterActions(Services services)
    : m_services(std::move(services))
{
}

std::expected<void, std::string> OpenRouterActions::save(const std::string& key, std::string_view savedLine)
{
    try {
        m_services.keys.save(keyName, key.empty() ? std::nullopt : std::optional(key));
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    m_services.reloadSettings();
    if (!key.empty()) {
        Log::info(std::string(savedLine));
        m_services.catalog.refreshIfStale();
    }
    return {};
}

void OpenRouterActions::askForKey()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_asking) {
        KeyDialog::raise();
        return;
    }
    askAndTake(m_services.token).detach();
}

Task<void> OpenRouterActions::askAndTake(CancellationToken token)
{
    m_asking = true;
    struct Open {
        bool& asking;
        ~Open() { asking = false; }
    } open{m_asking};
    const auto present = m_services.settings.env.key(keyName);
    KeyDialog::Texts texts = KeyDialog::texts(present && !present->empty());
    Task<KeyDialog::Answer> asked = keyPrompt
        ? keyPrompt(std::move(texts), std::move(token))
        : KeyDialog::ask(m_services.scheduler, std::move(texts), std::move(token));
    const KeyDialog::Answer answer = co_await std::move(asked);
    take(answer);
}

void OpenRouterActions::take(const KeyDialog::Answer& answer)
{
    if (answer.button == KeyDialog::getKey) {
        openKeysSite();
        return;
    }
    if (answer.button != KeyDialog::save)
        return;
    const std::string key(Text::trimmed(answer.text));
    const auto saved = save(key, "OpenRouter key saved");
    if (!saved) {
        m_services.showAlert(Alert{"Couldn't save the key", saved.error(), {}, 0});
        return;
    }
    if (key.empty())
        Log::info("OpenRouter key removed");
}

// The panel's row says why a key wasn't stored, next to the field the user typed it into.
std::expected<void, std::string> OpenRouterActions::saveFromPanel(const std::string& key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The reload after the save shows the key in the panel. The dialog says why in its alert, the
    // panel in the log.
    auto saved = save(key, "OpenRouter key saved from panel");
    if (!saved)
        Log::error("Couldn't save key: " + saved.error());
    return saved;
}

void OpenRouterActions::openKeyPage()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (closePopover)
        closePopover();
    openKeysSite();
}

void OpenRouterActions::openKeysSite()
{
    if (m_services.workspace)
        m_services.workspace->open(std::string("https://") + KeyDialog::siteHost + "/keys");
}

void OpenRouterActions::refreshCatalog()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.catalog.refresh();
    m_services.catalog.reloadHostPrices();
}

void OpenRouterActions::loadHostPrices(const std::string& modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.catalog.loadHostPrices(modelID);
}

void OpenRouterActions::refreshCatalogIfUseful()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_services.settings.env.key(keyName)
        || Text::lowercased(m_services.settings.config.cleanup.provider) == "openrouter")
        m_services.catalog.refreshIfStale();
}

} // namespace tamblor
