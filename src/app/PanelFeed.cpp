#include "app/PanelFeed.h"

#include "panel/PanelModel.h"
#include "support/MainThread.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tamblor {

PanelFeed::PanelFeed(PanelModel& model, PanelSources sources, std::function<bool()> seen)
    : m_model(model)
    , m_sources(std::move(sources))
    , m_seen(std::move(seen))
{
}

void PanelFeed::changed(std::initializer_list<PanelSlice> slices)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    write(slices.begin(), slices.end(), m_seen && m_seen());
}

void PanelFeed::changedWithRedraw(std::initializer_list<PanelSlice> slices)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    write(slices.begin(), slices.end(), true);
}

void PanelFeed::settingsChanged()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    write(PanelSlices::all.data(), PanelSlices::all.data() + PanelSlices::all.size(), m_seen && m_seen());
}

void PanelFeed::show()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    write(PanelSlices::all.data(), PanelSlices::all.data() + PanelSlices::all.size(), true);
    // Whatever shows reads all of it then, its own navigation state too.
    m_model.modify(PanelSliceSet::every(), [](PanelModel::State&) {});
}

void PanelFeed::write(const PanelSlice* first, const PanelSlice* last, bool notice)
{
    // In the order of PanelSlices::all: the settings slice first, whose ids and styles the
    // catalogue and front-application slices read.
    std::vector<PanelSlice> slices(first, last);
    std::sort(slices.begin(), slices.end());
    PanelSliceSet written;
    for (const PanelSlice slice : slices)
        written.add(slice);
    const auto writeSlices = [&](PanelModel::State& state) {
        for (const PanelSlice slice : slices)
            PanelSlices::write(slice, m_sources, state);
    };
    // The notice names the slices, so that only the views that read them redraw.
    if (notice)
        m_model.modify(written, writeSlices);
    else
        m_model.modifyUnseen(writeSlices);
}

} // namespace tamblor
