#include "platform/sim/MemorySecretStore.h"

namespace tamblor {

std::expected<std::optional<std::string>, SecretStore::Failure> MemorySecretStore::find(const std::string& service,
    const std::string& account)
{
    std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    if (m_storeFailure)
        return std::unexpected(*m_storeFailure);
    m_items[{service, account}] = Item{label, secret};
    return {};
}

std::expected<void, SecretStore::Failure> MemorySecretStore::remove(const std::string& service,
    const std::string& account)
{
    std::lock_guard lock(m_mutex);
    if (m_removeFailure)
        return std::unexpected(*m_removeFailure);
    m_items.erase({service, account});
    return {};
}

void MemorySecretStore::failFind(std::optional<Failure> failure)
{
    std::lock_guard lock(m_mutex);
    m_findFailure = std::move(failure);
}

void MemorySecretStore::failStore(std::optional<Failure> failure)
{
    std::lock_guard lock(m_mutex);
    m_storeFailure = std::move(failure);
}

void MemorySecretStore::failRemove(std::optional<Failure> failure)
{
    std::lock_guard lock(m_mutex);
    m_removeFailure = std::move(failure);
}

std::map<std::pair<std::string, std::string>, MemorySecretStore::Item> MemorySecretStore::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

} // namespace tamblor
