/*
 * Sends each slice of the panel's state to the one writer that fills it from the sources. Nothing
 * is kept here; the caller owns the state and picks the order of the slices.
 */
#include "app/PanelSlices.h"

#include "support/MainThread.h"

namespace tamblor::PanelSlices {

void write(PanelSlice slice, const PanelSources& sources, PanelModel::State& state)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Without a default case, compilers that check switches can point out a new slice that has no
    // writer.
    switch (slice) {
    case PanelSlice::settings:
        return writeSettings(sources, state);
    case PanelSlice::status:
        return writeStatus(sources, state);
    case PanelSlice::dictation:
        return writeDictation(sources, state);
    case PanelSlice::speechModels:
        return writeSpeechModels(sources, state);
    case PanelSlice::catalog:
        return writeCatalog(sources, state);
    case PanelSlice::hostPrices:
        return writeHostPrices(sources, state);
    case PanelSlice::devices:
        return writeDevices(sources, state);
    case PanelSlice::spending:
        return writeSpending(sources, state);
    case PanelSlice::statistics:
        return writeStatistics(sources, state);
    case PanelSlice::updates:
        return writeUpdates(sources, state);
    // These three share a writer, which needs the slice passed on to tell them apart.
    case PanelSlice::learnedFixes:
    case PanelSlice::login:
    case PanelSlice::frontApp:
        return writeShell(slice, sources, state);
    case PanelSlice::navigation:
        return; // the views' own
    }
}

} // namespace tamblor::PanelSlices
