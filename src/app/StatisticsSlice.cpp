// The statistics slice: this week's writing and the words of all time.
#include "app/PanelSlices.h"

#include "settings/StatsStore.h"
#include "support/Scheduler.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

void writeStatistics(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const WritingStats& stats = StatsStore::shared().current;
    s.weekStats = stats.thisWeek(sources.services.scheduler.wallNow(), sources.services.calendar);
    s.allTimeWords = stats.allTime().words;
}

} // namespace tamblor::PanelSlices
