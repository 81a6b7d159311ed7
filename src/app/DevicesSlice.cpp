// The devices slice: the microphone chosen and the choices the connected devices give.
#include "app/PanelRefresh.h"
#include "app/PanelSlices.h"

#include "input/AudioDeviceSnapshot.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

void writeDevices(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    s.micPreference = PanelRefresh::micPreference(sources.settings.config.audio.inputDevice);
    s.micOptions = PanelRefresh::micOptions(s.micPreference, sources.devices().devices());
}

} // namespace tamblor::PanelSlices
