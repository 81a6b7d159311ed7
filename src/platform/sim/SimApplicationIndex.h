/*
 * Looks up desktop entries in a list filled by add(), by id, window class or name. The three
 * lookups share find(), which locks, counts the search and returns a copy of the first match, so
 * entries added earlier win.
 */
#pragma once

#include "platform/ApplicationIndex.h"
#include "support/Text.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace tamblor {

// Installed applications the test lists; matching follows the same rules as the real index.
class SimApplicationIndex final : public ApplicationIndex {
public:
    void add(DesktopEntry entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }

    std::optional<DesktopEntry> byId(std::string_view id) override
    {
        std::string wanted(id);
        if (wanted.ends_with(".desktop"))
            wanted.resize(wanted.size() - 8);
        // An exact id wins over one that differs only in case, whatever their order. Falling
        // through to the second search makes one call count as two in lookups().
        if (auto exact = find([&](const DesktopEntry& e) { return e.id == wanted; }))
            return exact;
        return find([&](const DesktopEntry& e) { return sameIgnoringCase(e.id, wanted); });
    }
    std::optional<DesktopEntry> byWindowClass(std::string_view windowClass) override
    {
        // Without this, an empty class would match the first entry whose startupWMClass is empty.
        if (windowClass.empty())
            return std::nullopt;
        return find([&](const DesktopEntry& e) { return e.startupWMClass == windowClass; });
    }
    std::optional<DesktopEntry> byName(std::string_view name) override
    {
        return find([&](const DesktopEntry& e) {
            return sameIgnoringCase(e.name, name)
                || (!e.localizedName.empty() && sameIgnoringCase(e.localizedName, name));
        });
    }

    // Doesn't go through find(), so it leaves lookups() unchanged.
    std::vector<DesktopEntry> launchable() override
    {
        std::lock_guard lock(m_mutex);
        std::vector<DesktopEntry> entries;
        std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(entries),
            [](const DesktopEntry& entry) { return !entry.noDisplay; });
        return entries;
    }

    int lookups() const
    {
        std::lock_guard lock(m_mutex);
        return m_lookups;
    }

private:
    static bool sameIgnoringCase(std::string_view a, std::string_view b) { return Text::equalsIgnoringCase(a, b); }
    // Takes the lock itself, so callers must not hold it. The predicate runs under the lock and
    // must not call back into the index.
    template <typename Predicate>
    std::optional<DesktopEntry> find(Predicate predicate)
    {
        std::lock_guard lock(m_mutex);
        ++m_lookups;
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), predicate);
        if (it == m_entries.end())
            return std::nullopt;
        return *it;
    }

    mutable std::mutex m_mutex;
    std::vector<DesktopEntry> m_entries;
    int m_lookups = 0;
};

} // namespace tamblor
