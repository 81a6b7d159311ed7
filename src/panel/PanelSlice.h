#pragma once

#include <cstdint>
#include <initializer_list>

namespace tamblor {

// The panel model's fields cut along the owners of their data: each slice is the set of fields that
// follow one owner (the application writes them, src/app/*Slice.cpp), and `navigation` is what the
// views and the shell's own operations set (the page and tab, the note open, key capture). A notice
// of the model names the slices written since the last one, and each view says which slices it
// reads, so a change redraws only the views that show it.
enum class PanelSlice {
    settings, // config.json, .env and dictionary.json in force
    status, // the status line, the permissions and the standing warnings
    dictation, // the dictation controller: note recording, the last dictation, retry
    speechModels, // the speech models' files and downloads
    catalog, // the model catalogue
    hostPrices, // the hosts' price ranges, which arrive one model at a time
    devices, // the microphones connected
    spending, // what the language models cost
    statistics, // the writing statistics
    updates, // the update check and the updater
    learnedFixes, // the fixes taught last
    login, // the login item
    frontApp, // the application in front when the panel opened
    navigation, // the views' own state: page, tab, the note open, key capture
};

// A set of slices: those one turn of the loop wrote, or those a view reads. A small value type.
class PanelSliceSet final {
public:
    constexpr PanelSliceSet() = default;
    constexpr PanelSliceSet(std::initializer_list<PanelSlice> slices)
    {
        for (const PanelSlice slice : slices)
            add(slice);
    }

    // Every slice: what a write that names none may have changed.
    static constexpr PanelSliceSet every()
    {
        PanelSliceSet set;
        set.m_bits = (1U << (static_cast<unsigned>(PanelSlice::navigation) + 1)) - 1;
        return set;
    }

    constexpr void add(PanelSlice slice) { m_bits |= bit(slice); }
    constexpr PanelSliceSet& operator|=(PanelSliceSet other)
    {
        m_bits |= other.m_bits;
        return *this;
    }
    constexpr bool contains(PanelSlice slice) const { return (m_bits & bit(slice)) != 0; }
    constexpr bool intersects(PanelSliceSet other) const { return (m_bits & other.m_bits) != 0; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr bool operator==(const PanelSliceSet&) const = default;

private:
    static constexpr std::uint16_t bit(PanelSlice slice)
    {
        return static_cast<std::uint16_t>(1U << static_cast<unsigned>(slice));
    }

    std::uint16_t m_bits = 0;
};

} // namespace tamblor
