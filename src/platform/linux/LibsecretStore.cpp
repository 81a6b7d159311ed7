#include "platform/linux/LibsecretStore.h"

#include <libsecret/secret.h>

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

// Takes ownership of the error and converts it.
SecretStore::Failure failureFrom(GError* error)
{
    SecretStore::Failure failure{static_cast<std::int32_t>(error->code), error->message ? error->message : ""};
    g_error_free(error);
    return failure;
}

} // namespace

std::expected<std::optional<std::string>, SecretStore::Failure> LibsecretStore::find(const std::string& service,
    const std::string& account)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error)
        return std::unexpected(failureFrom(error));
    if (!secret)
        return std::optional<std::string>{};
    std::optional<std::string> value{std::string(secret)};
    secret_password_free(secret);
    return value;
}

std::expected<void, SecretStore::Failure> LibsecretStore::store(const std::string& service,
    const std::string& account,
    const std::string& label,
    const std::string& secret)
{
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
        secret.c_str(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error)
        return std::unexpected(failureFrom(error));
    if (!stored)
        return std::unexpected(Failure{-1, "the keyring did not store the item"});
    return {};
}

std::expected<void, SecretStore::Failure> LibsecretStore::remove(const std::string& service, const std::string& account)
{
    GError* error = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error)
        return std::unexpected(failureFrom(error));
    return {};
}

} // namespace tamblor
