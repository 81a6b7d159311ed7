#include "platform/sim/MemorySecretStore.h"

namespace tamblor {

std::expected<std::optional<std::string>, SecretStore::Failure> MemorySecretStore::find(const std::string& service,
    const std::string& account)
{
    if (m_findFailure)
        return std::unexpected(*m_findFailure);
    const auto found = m_items.find({service, account});
    if (found == m_items.end())
        return std::optional<std::string>{};
    return std::optional<std::string>{found->second.secret};
}

std::expected<void, SecretStore::Failure> MemorySecretStore::store(const std::string& service,
    const std::string& account,
    const std::string& label,
    const std::string& secret)
{
    if (m_storeFailure)
        return std::unexpected(*m_storeFailure);
    m_items[{service, account}] = Item{label, secret};
    return {};
}

std::expected<void, SecretStore::Failure> MemorySecretStore::remove(const std::string& service,
    const std::string& account)
{
    if (m_removeFailure)
        return std::unexpected(*m_removeFailure);
    m_items.erase({service, account});
    return {};
}

} // namespace tamblor
