/*
 * Both ways of entering a key, the menu's dialog and the panel's field, end in save(), which
 * writes the keyring on the worker pool, races that write against a timer and then reloads the
 * settings before touching the catalogue. askForKey() and saveFromPanel() only start detached
 * tasks, which carry the quit token through every step. m_asking and m_saves are shared between
 * those tasks and are put back by small guard objects, so they are right however a task ends.
 */
#include "app/OpenRouterActions.h"

#include "app/AppSettings.h"
#include "cleanup/OpenRouterCatalog.h"
#include "platform/Workspace.h"
#include "settings/KeyStore.h"
#include "settings/Log.h"
#include "support/Executor.h"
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

Task<std::expected<void, std::string>>
OpenRouterActions::save(std::string key, std::string savedLine, CancellationToken token)
{
    // A count and not a flag, because saves can overlap: with two under way it is 2, and the first
    // to finish leaves 1, so isSaving() stays true. Counted lowers it on a return and on a throw
    // alike, through a reference into this object, which must therefore outlive the coroutine.
    ++m_saves;
    struct Counted {
        int& saves;
        ~Counted() { --saves; }
    } counted{m_saves};
    Scheduler& scheduler = m_services.scheduler;
    Executor& pool = m_services.pool;
    // A keyring that doesn't answer keeps a call waiting for the bus's time limit, twice: the
    // wait ends at the limit, and the call is called off with it.
    CancellationSource limit;
    const Scheduler::TimerId timer = scheduler.schedule(saveLimit, [limit]() mutable { limit.cancel(); });
    // Three things end the wait: the caller's token, the limit and the pool stopping. The caller's
    // token is kept apart as well, since the code below has to tell it from the other two.
    const CancellationToken waiting = token.combined(limit.token()).combined(pool.stopping());
    // The closure holds its own copies of the key store, the key and the token, so the worker
    // thread reads nothing from this object. An empty key becomes nullopt, which asks for the
    // stored key's removal.
    auto store = [keys = m_services.keys, key, waiting]() mutable {
        keys.save(keyName, key.empty() ? std::nullopt : std::optional(key), waiting);
    };
    std::optional<std::string> failure;
    try {
        co_await pool.run(std::move(store), waiting);
    } catch (const Cancelled&) {
        // Cancelled with the caller's token unfired means the limit or the stopping pool ended the
        // wait, which is told as a failure. With the token fired, failure stays empty and
        // throwIfCancelled() below ends the save.
        if (!token.isCancelled())
            failure = KeyStore::KeychainError(-1, "no keyring service answers").description();
    } catch (const std::exception& refused) {
        failure = refused.what();
    }
    // Both handlers swallow what they catch, so this line is reached after a success and after a
    // failure, and the timer doesn't linger for the rest of its 30 seconds.
    scheduler.cancelTimer(timer);
    // Comes before the reload: once the program is quitting, settings are left alone even if the
    // keyring was already written.
    token.throwIfCancelled();
    if (failure)
        co_return std::unexpected(std::move(*failure));
    // A removal needs the reload too; only the log line and the catalogue refresh are kept for a
    // stored key.
    m_services.reloadSettings();
    if (!key.empty()) {
        Log::info(savedLine);
        m_services.catalog.refreshIfStale();
    }
    co_return std::expected<void, std::string>();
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
    // Open clears the flag also when the dialog ends by throwing Cancelled; otherwise a later
    // askForKey() would only try to raise a dialog that is gone.
    m_asking = true;
    struct Open {
        bool& asking;
        ~Open() { asking = false; }
    } open{m_asking};
    // A key that is present but empty counts as none for the dialog's texts.
    const auto present = m_services.settings.env.key(keyName);
    KeyDialog::Texts texts = KeyDialog::texts(present && !present->empty());
    // Takes a copy of the token, so it has to be built before the token is moved into the prompt
    // below.
    KeyDialog::SaveStep saveStep = [this, token](std::string text) { return saveTyped(std::move(text), token); };
    Task<KeyDialog::Answer> asked = keyPrompt
        ? keyPrompt(std::move(texts), std::move(saveStep), std::move(token))
        : KeyDialog::ask(m_services.scheduler, std::move(texts), std::move(saveStep), std::move(token));
    // Any saving has been done through saveStep by now, so only the "Get a Key…" button is left to
    // act on.
    const KeyDialog::Answer answer = co_await std::move(asked);
    if (answer.button == KeyDialog::getKey)
        openKeysSite();
}

Task<std::expected<void, std::string>> OpenRouterActions::saveTyped(std::string text, CancellationToken token)
{
    // Text of blanks alone trims to an empty key, so saving it removes the stored one.
    const std::string key(Text::trimmed(text));
    // The dialog says why it wasn't stored; the panel says it in the log.
    auto saved = co_await save(key, "OpenRouter key saved", std::move(token));
    // save() logs only a key that was stored, so a removal is logged here.
    if (saved && key.empty())
        Log::info("OpenRouter key removed");
    co_return saved;
}

// The panel's row says why a key wasn't stored, next to the field the user typed it into.
void OpenRouterActions::saveFromPanel(const std::string& key,
    std::function<void(std::expected<void, std::string>)> done)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    saveAndTell(key, std::move(done), m_services.token).detach();
}

// Nothing here catches Cancelled, so when the token fires the task ends at the await and `done` is
// not called. An empty `done` is allowed.
Task<void> OpenRouterActions::saveAndTell(std::string key,
    std::function<void(std::expected<void, std::string>)> done,
    CancellationToken token)
{
    // The reload after the save shows the key in the panel.
    auto saved = co_await save(std::move(key), "OpenRouter key saved from panel", std::move(token));
    if (!saved)
        Log::error("Couldn't save key: " + saved.error());
    if (done)
        done(std::move(saved));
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
    // The provider is compared in lower case, so "OpenRouter" in the settings matches as well.
    if (m_services.settings.env.key(keyName)
        || Text::lowercased(m_services.settings.config.cleanup.provider) == "openrouter")
        m_services.catalog.refreshIfStale();
}

} // namespace tamblor
