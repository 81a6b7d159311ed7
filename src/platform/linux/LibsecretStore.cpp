#include "platform/linux/LibsecretStore.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "org.tamblor.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// libsecret keeps one connection to the Secret Service for the whole process; every call goes
// through it, one at a time.
std::mutex& serviceLock()
{
    static std::mutex lock;
    return lock;
}

// What one attempt gave: the failure, and whether it was the connection to the service that
// failed (the service went away, or a new one took its place), so that a new connection may work.
struct Attempt {
    SecretStore::Failure failure;
    bool connectionLost = false;
};

// The bus can't reach a keyring service: none runs, or the one this process knew has gone.
bool isServiceGone(const GError* error)
{
    if (error->domain == G_IO_ERROR)
        return true;
    if (error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        return true;
    default:
        return false;
    }
}

Attempt noService()
{
    return Attempt{SecretStore::Failure{-1, "no keyring service answers"}, true};
}

// Takes ownership of the error and converts it, with its reason in words.
Attempt attemptFrom(GError* error)
{
    Attempt attempt;
    attempt.failure.status = static_cast<std::int32_t>(error->code);
    attempt.connectionLost = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
    if (isServiceGone(error)) {
        attempt.failure.message = "no keyring service answers";
    } else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        attempt.failure.message = "the keyring is locked";
    } else {
        g_dbus_error_strip_remote_error(error);
        attempt.failure.message = error->message ? error->message : "";
    }
    g_error_free(error);
    return attempt;
}

Attempt lockedKeyring()
{
    return Attempt{SecretStore::Failure{SECRET_ERROR_IS_LOCKED, "the keyring is locked"}, false};
}

// A service that doesn't answer (stopped, or hung) keeps a call waiting for the bus's time limit:
// the token ends the wait. Its callback may still run after the registration is gone, so it holds
// the cancellable too.
class Cancellable final {
public:
    explicit Cancellable(const CancellationToken& token)
        : m_cancellable(g_cancellable_new(), g_object_unref)
        , m_registration(token.onCancel([cancellable = m_cancellable] { g_cancellable_cancel(cancellable.get()); }))
    {
    }
    GCancellable* get() const { return m_cancellable.get(); }

private:
    std::shared_ptr<GCancellable> m_cancellable;
    CancellationRegistration m_registration;
};

template <typename T>
using Outcome = std::expected<T, Attempt>;

// Runs the operation; when the connection to the service failed, drops it and tries once more on a
// new one. After any failure the next call starts from a new connection: a service that was
// restarted or replaced since is found again.
template <typename T>
std::expected<T, SecretStore::Failure> withService(const std::function<Outcome<T>()>& operation,
    GCancellable* cancellable = nullptr)
{
    std::lock_guard lock(serviceLock());
    Outcome<T> outcome = operation();
    if (!outcome && outcome.error().connectionLost && !(cancellable && g_cancellable_is_cancelled(cancellable))) {
        secret_service_disconnect();
        outcome = operation();
    }
    if (outcome)
        return std::move(*outcome);
    secret_service_disconnect();
    return std::unexpected(outcome.error().failure);
}

using Secrets = std::map<std::string, SecretStore::Found>;

// The secret of each account: that of its first unlocked item, none when it has no item. Items are
// neither unlocked (that would ask the user, with the caller waiting) nor made: a locked keyring is
// a failure, also when it hides whether the item is there. One search finds the service's items
// and one request reads their secrets, however many accounts are asked for.
Outcome<Secrets> lookUp(const std::string& service, const std::vector<std::string>& accounts, GCancellable* cancellable)
{
    GError* error = nullptr;
    // The encrypted session (a key exchange) is opened only when there are secrets to read.
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (!secrets)
        return std::unexpected(error ? attemptFrom(error) : noService());
    GHashTable* attributes = secret_attributes_build(schema(), "service", service.c_str(), nullptr);
    GList* items = secret_service_search_sync(secrets, schema(), attributes, SECRET_SEARCH_ALL, cancellable, &error);
    g_hash_table_unref(attributes);

    const auto accountOf = [](SecretItem* item) {
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        const auto* account = static_cast<const gchar*>(g_hash_table_lookup(itemAttributes, "account"));
        std::string name = account ? account : "";
        g_hash_table_unref(itemAttributes);
        return name;
    };
    // Only the accounts asked for: no other secret is read.
    const std::set<std::string> wanted(accounts.begin(), accounts.end());
    std::set<std::string> lockedAccounts;
    GList* unlocked = nullptr;
    for (GList* at = items; at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        const std::string account = accountOf(item);
        if (!wanted.contains(account))
            continue;
        if (secret_item_get_locked(item))
            lockedAccounts.insert(account);
        else
            unlocked = g_list_append(unlocked, item);
    }
    if (!error && unlocked)
        secret_item_load_secrets_sync(unlocked, cancellable, &error);

    std::map<std::string, std::string> found;
    for (GList* at = unlocked; !error && at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        const std::string account = accountOf(item);
        if (found.contains(account))
            continue;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            found.emplace(account, std::string(bytes, length));
            secret_value_unref(value);
        }
    }
    g_list_free(unlocked);
    g_list_free_full(items, g_object_unref);

    bool collectionLocked = false;
    const bool anyMissing
        = std::ranges::any_of(accounts, [&](const auto& account) { return !found.contains(account); });
    if (!error && anyMissing) {
        // A locked collection shows none of its items until it is unlocked.
        SecretCollection* collection = secret_collection_for_alias_sync(
            secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
        if (collection) {
            collectionLocked = secret_collection_get_locked(collection);
            g_object_unref(collection);
        }
    }
    g_object_unref(secrets);
    if (error)
        return std::unexpected(attemptFrom(error));

    Secrets result;
    for (const std::string& account : accounts) {
        if (const auto secret = found.find(account); secret != found.end())
            result.emplace(account, secret->second);
        else if (collectionLocked || lockedAccounts.contains(account))
            result.emplace(account, std::unexpected(lockedKeyring().failure));
        else
            result.emplace(account, std::optional<std::string>());
    }
    return result;
}

std::expected<void, SecretStore::Failure> done(const std::expected<bool, SecretStore::Failure>& outcome)
{
    if (!outcome)
        return std::unexpected(outcome.error());
    return {};
}

// Tells of every change that may make the keyring answer otherwise: a collection locked or
// unlocked (its Locked property), the service's name taken or given up (started, restarted,
// gone). The signals arrive in the main context of the thread that made the watch: on the main
// thread, the one Qt's loop runs.
class ServiceWatch final : public SecretStore::Watch {
public:
    explicit ServiceWatch(std::function<void()> changed)
        : m_state(std::make_shared<State>())
    {
        m_state->changed = std::move(changed);
        // The bus may not be connected yet: asked without waiting for it.
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &ServiceWatch::connected, new std::shared_ptr<State>(m_state));
    }
    ~ServiceWatch() override
    {
        m_state->gone = true;
        if (!m_state->bus)
            return;
        for (const guint subscription : {m_state->lockChanges, m_state->ownerChanges}) {
            if (subscription != 0)
                g_dbus_connection_signal_unsubscribe(m_state->bus, subscription);
        }
        g_object_unref(m_state->bus);
        m_state->bus = nullptr;
    }
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

private:
    struct State {
        std::function<void()> changed;
        GDBusConnection* bus = nullptr;
        guint lockChanges = 0;
        guint ownerChanges = 0;
        bool gone = false;
    };
    using Weak = std::weak_ptr<State>;

    static void connected(GObject*, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus)
            return;
        State& state = **held;
        if (state.gone) {
            g_object_unref(bus);
            return;
        }
        state.bus = bus;
        state.lockChanges = g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.DBus.Properties",
            "PropertiesChanged", nullptr, "org.freedesktop.Secret.Collection", G_DBUS_SIGNAL_FLAGS_NONE,
            &ServiceWatch::propertiesChanged, new Weak(*held), &ServiceWatch::release);
        state.ownerChanges = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
            "NameOwnerChanged", "/org/freedesktop/DBus", "org.freedesktop.secrets", G_DBUS_SIGNAL_FLAGS_NONE,
            &ServiceWatch::ownerChanged, new Weak(*held), &ServiceWatch::release);
    }

    static void release(gpointer data) { delete static_cast<Weak*>(data); }

    static void tell(gpointer data)
    {
        const std::shared_ptr<State> state = static_cast<Weak*>(data)->lock();
        if (state && !state->gone && state->changed)
            state->changed();
    }

    static void propertiesChanged(GDBusConnection*,
        const gchar*,
        const gchar*,
        const gchar*,
        const gchar*,
        GVariant* parameters,
        gpointer data)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
            return;
        GVariant* changed = nullptr;
        const gchar** invalidated = nullptr;
        g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
        GVariant* locked = g_variant_lookup_value(changed, "Locked", nullptr);
        bool lockChanged = locked != nullptr;
        for (const gchar** name = invalidated; !lockChanged && name && *name; ++name)
            lockChanged = std::string_view(*name) == "Locked";
        if (locked)
            g_variant_unref(locked);
        g_variant_unref(changed);
        g_free(static_cast<gpointer>(invalidated));
        if (lockChanged)
            tell(data);
    }

    static void
    ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data)
    {
        tell(data);
    }

    std::shared_ptr<State> m_state;
};

} // namespace

std::expected<std::optional<std::string>, SecretStore::Failure> LibsecretStore::find(const std::string& service,
    const std::string& account)
{
    return findEach(service, {account}).at(account);
}

std::map<std::string, SecretStore::Found> LibsecretStore::findEach(const std::string& service,
    const std::vector<std::string>& accounts,
    const CancellationToken& token)
{
    const Cancellable cancellable(token);
    const auto outcome
        = withService<Secrets>([&] { return lookUp(service, accounts, cancellable.get()); }, cancellable.get());
    if (outcome)
        return *outcome;
    Secrets failed;
    for (const std::string& account : accounts)
        failed.emplace(account, std::unexpected(outcome.error()));
    return failed;
}

std::expected<void, SecretStore::Failure> LibsecretStore::store(const std::string& service,
    const std::string& account,
    const std::string& label,
    const std::string& secret,
    const CancellationToken& token)
{
    const Cancellable cancellable(token);
    return done(withService<bool>(
        [&]() -> Outcome<bool> {
            GError* error = nullptr;
            const gboolean stored
                = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                    cancellable.get(), &error, "service", service.c_str(), "account", account.c_str(), nullptr);
            if (error)
                return std::unexpected(attemptFrom(error));
            if (!stored)
                return std::unexpected(Attempt{Failure{-1, "the keyring did not store the item"}, false});
            return true;
        },
        cancellable.get()));
}

std::expected<void, SecretStore::Failure>
LibsecretStore::remove(const std::string& service, const std::string& account, const CancellationToken& token)
{
    const Cancellable cancellable(token);
    return done(withService<bool>(
        [&]() -> Outcome<bool> {
            GError* error = nullptr;
            // FALSE without an error means there was nothing to remove.
            secret_password_clear_sync(
                schema(), cancellable.get(), &error, "service", service.c_str(), "account", account.c_str(), nullptr);
            if (error)
                return std::unexpected(attemptFrom(error));
            return true;
        },
        cancellable.get()));
}

std::unique_ptr<SecretStore::Watch> LibsecretStore::watch(std::function<void()> changed)
{
    return std::make_unique<ServiceWatch>(std::move(changed));
}

} // namespace tamblor
