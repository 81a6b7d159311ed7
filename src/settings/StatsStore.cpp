#include "settings/StatsStore.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "settings/UnreadableCopy.h"
#include "support/Files.h"

#include <fmt/format.h>

namespace tamblor {

StatsStore::StatsStore(std::filesystem::path file)
    : m_file(std::move(file))
{
    reload();
}

StatsStore& StatsStore::shared()
{
    static StatsStore store(defaultFile());
    return store;
}

std::filesystem::path StatsStore::defaultFile()
{
    return Paths::configDir() / "stats.json";
}

void StatsStore::reload()
{
    current = {};
    m_mayWrite = true;
    const auto text = Files::readIfPresent(m_file);
    if (!text)
        return;
    try {
        current = WritingStats::decode(*text);
    } catch (const Error& error) {
        m_mayWrite = UnreadableCopy::keep(m_file, "Stats", error.description(), false);
    }
}

void StatsStore::save()
{
    if (!m_mayWrite) {
        Log::error(fmt::format(
            "Couldn't save {}: the unreadable file could not be copied aside first", m_file.filename().string()));
        return;
    }
    try {
        Files::createDirectories(m_file.parent_path());
        Files::writeAtomically(m_file, current.encoded());
    } catch (const Error& error) {
        Log::error(fmt::format("Couldn't save {}: {}", m_file.filename().string(), error.description()));
    }
}

} // namespace tamblor
