// The updates slice: the running version, the release on offer and how a check or an update goes.
#include "app/PanelSlices.h"

#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

void writeUpdates(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const UpdateChecker& checker = sources.updateChecker();
    const AppUpdater& updater = sources.updater();
    const std::string version = checker.runningVersion();
    // An empty version shows as "dev".
    s.version = version.empty() ? "dev" : version;
    // The host is left empty unless the update service is set up.
    s.updateHost = checker.service().isSetUp() ? checker.service().webHost() : std::string();
    // With no release on offer, the one from an earlier write is cleared.
    if (const auto release = checker.available())
        s.update = PanelModel::Release{release->version, release->downloadURL};
    else
        s.update.reset();
    s.updateStatus = checker.statusText();
    s.checkingForUpdate = checker.state().which() == UpdateChecker::State::Case::checking;
    const auto phase = updater.phase().which();
    // Only downloading and installing count as updating. After a failure this is false, while the
    // updater's status text is still passed on below.
    s.updating = phase == AppUpdater::Phase::Case::downloading || phase == AppUpdater::Phase::Case::installing;
    s.updateProgress = updater.statusText();
}

} // namespace tamblor::PanelSlices
