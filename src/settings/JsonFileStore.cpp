#include "settings/JsonFileStore.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <system_error>

namespace tamblor {

JsonFileStore::JsonFileStore(std::filesystem::path file, std::string storeName, Files::Access access)
    : m_file(std::move(file))
    , m_storeName(std::move(storeName))
    , m_access(access)
{
}

std::filesystem::path JsonFileStore::unreadableCopy() const
{
    return m_file.parent_path() / (m_file.stem().string() + ".unreadable.json");
}

std::optional<std::string> JsonFileStore::readFile()
{
    m_mayWrite = true;
    Files::removeStaleTemporaries(m_file);
    return Files::readIfPresent(m_file);
}

void JsonFileStore::keepUnreadable(std::string_view reason)
{
    const auto copy = unreadableCopy();
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    try {
        Files::copy(m_file, copy, m_access);
    } catch (const Error& error) {
        Log::error(fmt::format("{}: couldn't read {} ({}) nor keep a copy of it ({}); it is left as it is", m_storeName,
            m_file.filename().string(), reason, error.description()));
        m_mayWrite = false;
        return;
    }
    Log::error(fmt::format("{}: couldn't read {} ({}); kept a copy as {}", m_storeName, m_file.filename().string(),
        reason, copy.filename().string()));
}

bool JsonFileStore::save(const std::function<std::string()>& encode)
{
    if (!m_mayWrite) {
        Log::error(fmt::format(
            "Couldn't save {}: the unreadable file could not be copied aside first", m_file.filename().string()));
        return false;
    }
    try {
        Files::createDirectories(m_file.parent_path());
        Files::writeAtomically(m_file, encode(), m_access);
    } catch (const Error& error) {
        Log::error(fmt::format("Couldn't save {}: {}", m_file.filename().string(), error.description()));
        return false;
    }
    return true;
}

void JsonFileStore::remove()
{
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
    std::filesystem::remove(unreadableCopy(), ignored);
    Files::removeStaleTemporaries(m_file);
    m_mayWrite = true;
}

bool JsonFileStore::hasFiles() const
{
    std::error_code ignored;
    return std::filesystem::exists(m_file, ignored) || std::filesystem::exists(unreadableCopy(), ignored);
}

} // namespace tamblor
