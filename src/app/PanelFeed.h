#pragma once

#include "app/PanelSlices.h"
#include "app/PanelSources.h"

#include <functional>
#include <initializer_list>

namespace tamblor {

class PanelModel;

// Keeps the panel model following the owners of its data. Each owner's change notice names the
// slices that read it (PanelSlices), and those are written into the model at once. While the panel
// is seen (the pop-up or the Notes window) the model's one notice of the turn names them, and only
// the views that read one of them redraw; while it is not, they are written without a notice, so
// nothing is redrawn. Opening writes every slice (the time of day, the files on disk and the
// permissions have no notices of their own) with a notice of every slice, so the views read it all
// then. The application object makes one and connects the owners'
// notices to it. Main thread only.
class PanelFeed final {
public:
    // `seen` tells whether the panel is on screen.
    PanelFeed(PanelModel& model, PanelSources sources, std::function<bool()> seen);

    // An owner changed: the slices that follow it.
    void changed(std::initializer_list<PanelSlice> slices);
    // The same with a notice even while the panel is not seen: for a change asked for from the panel
    // whose question closed the pop-up, so that its page shows the outcome at once.
    void changedWithRedraw(std::initializer_list<PanelSlice> slices);
    // The settings in force changed: every slice reads them.
    void settingsChanged();
    // Before the panel (or the Notes window) shows: every slice, with a notice.
    void show();

private:
    void write(const PanelSlice* first, const PanelSlice* last, bool notice);

    PanelModel& m_model;
    PanelSources m_sources;
    std::function<bool()> m_seen;
};

} // namespace tamblor
