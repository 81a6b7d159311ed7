/*
 * Ties the writing statistics in memory to their JSON file: reload() fills `current` from disk,
 * save() encodes it back, and both end by calling onChange when one is set.
 */
#include "settings/StatsStore.h"

#include "settings/Paths.h"
#include "support/MainThread.h"

namespace tamblor {

StatsStore::StatsStore(std::filesystem::path file)
    : m_store(std::move(file), "Stats", Files::Access::Normal)
{
    // onChange is still empty during construction, so this first load notifies nobody.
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
    TAMBLOR_ASSERT_MAIN_THREAD();
    current = m_store.load<WritingStats>(&WritingStats::decode).value_or(WritingStats{});
    if (onChange)
        onChange();
}

void StatsStore::save()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_store.save([this] { return current.encoded(); });
    if (onChange)
        onChange();
}

void StatsStore::saveIfUnsaved()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_store.saveFailure())
        save();
}

} // namespace tamblor
