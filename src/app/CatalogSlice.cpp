// The catalogue slice: the models on offer, the catalogue's line, the chosen models' entries and
// the hosts' price ranges.
#include "app/PanelRefresh.h"
#include "app/PanelSlices.h"

#include "cleanup/OpenRouterCatalog.h"
#include "support/Scheduler.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

void writeCatalog(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const OpenRouterCatalog& catalog = sources.catalog;
    // The ids come from the settings slice.
    s.notesModel = catalog.model(s.notesModelID);
    s.editModel = catalog.model(s.editModelID);
    s.currentModel = s.currentModelID ? catalog.model(*s.currentModelID) : std::nullopt;
    s.models = catalog.models();
    s.catalogLoading = catalog.isLoading();
    s.catalogStatus = PanelRefresh::catalogStatus(catalog.lastError(), catalog.updatedAt(), catalog.models().size(),
        catalog.isLoading(), sources.services.scheduler.wallNow());
    writeHostPrices(sources, s);
}

void writeHostPrices(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    s.hostRanges = sources.catalog.hostRanges();
}

} // namespace tamblor::PanelSlices
