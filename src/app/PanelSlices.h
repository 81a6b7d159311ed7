#pragma once

#include "app/PanelSources.h"
#include "panel/PanelModel.h"
#include "panel/PanelSlice.h"

#include <array>
#include <vector>

namespace tamblor {

class DictationController;

// The panel model cut along the owners of its data (PanelSlice, in the panel's layer, whose views
// follow the slices they read): each slice is the set of fields that follow one owner, and its
// writer fills them from the owners alone. A writer reads no field of another slice, except that
// the catalogue and front-application slices name the models and styles that the settings slice
// chose (PanelFeed writes the settings slice first). The views' own navigation slice has no writer
// here. Main thread only.
namespace PanelSlices {

// Every slice the owners write, the settings slice first.
inline constexpr std::array<PanelSlice, 13> all{PanelSlice::settings, PanelSlice::status, PanelSlice::dictation,
    PanelSlice::speechModels, PanelSlice::catalog, PanelSlice::hostPrices, PanelSlice::devices, PanelSlice::spending,
    PanelSlice::statistics, PanelSlice::updates, PanelSlice::learnedFixes, PanelSlice::login, PanelSlice::frontApp};

// Fills the slice's fields of the state from its owners.
void write(PanelSlice slice, const PanelSources& sources, PanelModel::State& state);

void writeSettings(const PanelSources& sources, PanelModel::State& state);
void writeStatus(const PanelSources& sources, PanelModel::State& state);
void writeDictation(const PanelSources& sources, PanelModel::State& state);
void writeSpeechModels(const PanelSources& sources, PanelModel::State& state);
void writeCatalog(const PanelSources& sources, PanelModel::State& state);
void writeHostPrices(const PanelSources& sources, PanelModel::State& state);
void writeDevices(const PanelSources& sources, PanelModel::State& state);
void writeSpending(const PanelSources& sources, PanelModel::State& state);
void writeStatistics(const PanelSources& sources, PanelModel::State& state);
void writeUpdates(const PanelSources& sources, PanelModel::State& state);
void writeShell(PanelSlice slice, const PanelSources& sources, PanelModel::State& state);

// What the panel and the tray menu show of the controller's state (idle without one).
PanelModel::ControllerPhase controllerPhase(const DictationController* controller);
// The two speech models as the panel lists them, English first.
std::vector<PanelModel::SpeechModelRow> speechModelRows(const PanelSources& sources);

} // namespace PanelSlices

} // namespace tamblor
