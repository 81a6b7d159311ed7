// The statistics slice: this week's writing and the words of all time.
#include "app/PanelSlices.h"

#include "settings/StatsStore.h"
#include "support/Scheduler.h"

namespace tamblor::PanelSlices {

void writeStatistics(const PanelSources& sources, PanelModel::State& s)
{
    const WritingStats& stats = StatsStore::shared().current;
    s.weekStats = stats.thisWeek(sources.services.scheduler.wallNow(), sources.services.calendar);
    s.allTimeWords = stats.allTime().words;
}

} // namespace tamblor::PanelSlices
